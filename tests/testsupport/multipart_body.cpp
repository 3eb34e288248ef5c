/*
 * Joins the parts into one body, each opened by "--" and the boundary, with "--" added after the
 * last boundary. Names and contents are copied without escaping, so the boundary must not occur in
 * them.
 */
#include "testsupport/multipart_body.h"

namespace auralcrate::testsupport {

MultipartBody multipartBody(const std::vector<FormPart>& parts, const std::string& boundary) {
    MultipartBody out{"multipart/form-data; boundary=" + boundary, ""};
    for (const FormPart& part : parts) {
        out.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.field + "\"";
        if (part.filename) {
            out.body += "; filename=\"" + *part.filename + "\"\r\nContent-Type: application/octet-stream";
        }
        out.body += "\r\n\r\n" + part.content + "\r\n";
    }
    out.body += "--" + boundary + "--\r\n";
    return out;
}

}  // namespace auralcrate::testsupport

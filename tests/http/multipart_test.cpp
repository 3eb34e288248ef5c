/*
 * Checks the reading of multipart/form-data: the boundary from the Content-Type, the split of a
 * body into parts, and the choice of the files sent under one form name. The parts point into the
 * body instead of copying it, so the body has to outlive them. Malformed or truncated input and
 * too many parts give an Invalid error, not a partial result. Tables cover accepted and rejected
 * input, and single tests cover the caps, the views and the running time.
 */
#include "http/multipart.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace auralcrate::http {
namespace {

constexpr std::string_view kBoundary = "XyZ";

// One part as the test expects it: form name, file name ("" with hasFile
// false for a plain value) and content.
struct ExpectedPart {
    std::string name;
    // nullopt when the part has no filename parameter; an empty text when it has one that is
    // empty. The two must stay apart, since only the first is a plain value.
    std::optional<std::string> filename;
    std::string data;
};

struct ParseCase {
    const char* label;
    std::string body;
    std::vector<ExpectedPart> parts;
};

class MultipartParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(MultipartParse, SplitsTheBodyIntoItsParts) {
    const ParseCase& c = GetParam();
    auto parts = parseMultipart(c.body, kBoundary);
    ASSERT_TRUE(parts.ok()) << parts.error().message;
    // The counts must agree before the loop uses the same index on both lists.
    ASSERT_EQ(parts->size(), c.parts.size());
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
        EXPECT_EQ((*parts)[i].name, c.parts[i].name) << i;
        EXPECT_EQ((*parts)[i].filename, c.parts[i].filename) << i;
        EXPECT_EQ((*parts)[i].data, c.parts[i].data) << i;
    }
}

// Content full of near misses: "--Xy" is a letter short and "--XyZz" has one too many, and both
// follow a line break as a real delimiter would. The length of 19 is needed because the first byte
// is NUL.
const std::string kBinary = std::string("\0\x01\r\n--Xy\r\n--XyZz\r\n\xff", 19);

// The line break before a delimiter belongs to the delimiter, so b.flac, whose headers are
// followed directly by one, is empty. Blanks may follow the boundary on its line, and text before
// the first delimiter or after the closing one is dropped. Names lose their quotes and escapes but
// keep their path, so "../dir/a;b.ogg" arrives as sent. A part whose disposition is not form-data
// is kept, with an empty name.
INSTANTIATE_TEST_SUITE_P(
    Bodies, MultipartParse,
    ::testing::Values(
        ParseCase{"one_file",
                  "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.mp3\"\r\n"
                  "Content-Type: audio/mpeg\r\n\r\nID3data\r\n--XyZ--\r\n",
                  {{"file", "a.mp3", "ID3data"}}},
        ParseCase{"value_and_files_with_preamble_and_epilogue",
                  "preamble line\r\n--XyZ\r\nContent-Disposition: form-data; name=title\r\n\r\nHello\r\n"
                  "--XyZ\r\ncontent-disposition: FORM-DATA; NAME=\"files\"; filename=\"b.flac\"\r\n\r\n"
                  "\r\n--XyZ  \t\r\nContent-Disposition: form-data; name=\"files\"; filename=\"\"\r\n\r\n"
                  "x\r\n--XyZ--epilogue, ignored",
                  {{"title", std::nullopt, "Hello"}, {"files", "b.flac", ""}, {"files", "", "x"}}},
        ParseCase{"boundary_look_alikes_stay_content",
                  "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"bin\"\r\n\r\n" +
                      kBinary + "\r\n--XyZ--",
                  {{"file", "bin", kBinary}}},
        ParseCase{"quoted_names_with_escapes_and_paths",
                  "--XyZ\r\nContent-Disposition: form-data; name=\"f\\\"x\"; filename=\"../dir/a;b.ogg\"\r\n"
                  "\r\nA\r\n--XyZ--\r\n",
                  {{"f\"x", "../dir/a;b.ogg", "A"}}},
        ParseCase{"parts_without_name_or_headers",
                  "--XyZ\r\n\r\nno headers\r\n--XyZ\r\nContent-Disposition: attachment; name=\"file\"; "
                  "filename=\"x\"\r\n\r\nnot form-data\r\n--XyZ\r\nContent-Disposition: form-data\r\n\r\n"
                  "unnamed\r\n--XyZ--",
                  {{"", std::nullopt, "no headers"},
                   {"", std::nullopt, "not form-data"},
                   {"", std::nullopt, "unnamed"}}},
        ParseCase{"empty_form", "--XyZ--\r\n", {}}),
    [](const auto& info) { return std::string(info.param.label); });

struct RejectCase {
    const char* label;
    std::string body;
};

class MultipartReject : public ::testing::TestWithParam<RejectCase> {};

TEST_P(MultipartReject, AnswersInvalid) {
    auto parts = parseMultipart(GetParam().body, kBoundary);
    ASSERT_FALSE(parts.ok());
    EXPECT_EQ(parts.error().kind, ErrorKind::Invalid);
}

// A well-formed body with exactly the given number of small parts, so that the count alone decides
// whether it is accepted.
std::string manyParts(std::size_t count) {
    std::string body;
    for (std::size_t i = 0; i < count; ++i)
        body += "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n";
    return body + "--XyZ--\r\n";
}

// A delimiter counts only at the start of a line, and lines must end in CR LF. A body without its
// closing delimiter is refused even if the parts before it are complete. The X-Big value alone is
// as long as the header cap, so its name and colon push it over.
INSTANTIATE_TEST_SUITE_P(
    Bodies, MultipartReject,
    ::testing::Values(
        RejectCase{"empty", ""}, RejectCase{"no_delimiter", "just some text"},
        RejectCase{"delimiter_inside_a_line", "x--XyZ\r\n\r\ndata"},
        RejectCase{"truncated_content",
                   "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; "
                   "filename=\"a\"\r\n\r\nhalf a fi"},
        RejectCase{"truncated_headers", "--XyZ\r\nContent-Disposition: form-data; name=\"a\""},
        RejectCase{"missing_close", "--XyZ\r\n\r\ndata\r\n--XyZ\r\n"},
        RejectCase{"header_without_colon", "--XyZ\r\nnot a header\r\n\r\nx\r\n--XyZ--"},
        RejectCase{"folded_header", "--XyZ\r\nA: b\r\n  c\r\n\r\nx\r\n--XyZ--"},
        RejectCase{"line_feeds_only", "--XyZ\nContent-Disposition: form-data; name=a\n\nx\n--XyZ--"},
        RejectCase{"headers_over_the_cap",
                   "--XyZ\r\nX-Big: " + std::string(kMaxPartHeaderBytes, 'a') + "\r\n\r\nx\r\n--XyZ--"},
        RejectCase{"one_part_too_many", manyParts(kMaxMultipartParts + 1)}),
    [](const auto& info) { return std::string(info.param.label); });

// Together with the one_part_too_many row this fixes the limit: the cap itself is accepted, one
// more is not.
TEST(Multipart, AcceptsAsManyPartsAsTheCap) {
    auto parts = parseMultipart(manyParts(kMaxMultipartParts), kBoundary);
    ASSERT_TRUE(parts.ok()) << parts.error().message;
    EXPECT_EQ(parts->size(), kMaxMultipartParts);
}

TEST(Multipart, PartsAreViewsIntoTheBody) {
    const std::string body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a\"\r\n\r\n" +
        std::string(4096, 'z') + "\r\n--XyZ--";
    auto parts = parseMultipart(body, kBoundary);
    ASSERT_TRUE(parts.ok());
    const std::string_view data = (*parts)[0].data;
    // Both ends of the data must lie within the body's own memory, which a copy would not.
    EXPECT_GE(data.data(), body.data());
    EXPECT_LE(data.data() + data.size(), body.data() + body.size());
    // header() finds the name in lower case though the body writes it in capitals, and gives the
    // value unparsed.
    EXPECT_EQ((*parts)[0].header("content-disposition"), "form-data; name=\"file\"; filename=\"a\"");
}

// A body made of nothing but near-delimiters must still be read in one pass.
TEST(Multipart, StaysLinearOnNearDelimiters) {
    std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a\"\r\n\r\n";
    while (body.size() < 1024 * 1024) body += "\r\n--XyZ!";
    // The loop above adds 8 bytes at a time, some 131,000 false delimiters in 1 MiB. Only this
    // last one is real, so everything before it is the content of one part.
    body += "\r\n--XyZ--";
    const auto start = std::chrono::steady_clock::now();
    auto parts = parseMultipart(body, kBoundary);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(parts.ok());
    EXPECT_EQ(parts->size(), 1u);
    // A generous bound: one pass stays far below it even on a slow machine, while searching again
    // from every near-delimiter would not.
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(Multipart, FormFilesKeepsBodyOrderOfOneName) {
    auto parts = parseMultipart(
        "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"1\"\r\n\r\n\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"files\"; filename=\"2\"\r\n\r\n\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"files\"\r\n\r\nplain value\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"files\"; filename=\"3\"\r\n\r\n\r\n--XyZ--",
        kBoundary);
    ASSERT_TRUE(parts.ok());
    std::vector<std::string> names;
    // The third "files" part is a plain value, which formFiles leaves out; that is why the file
    // name can be read here without a check.
    for (const MultipartPart* part : formFiles(*parts, "files")) names.push_back(*part->filename);
    EXPECT_EQ(names, (std::vector<std::string>{"2", "3"}));
    // The name must match as a whole: "file" does not pick up the parts called "files".
    EXPECT_EQ(formFiles(*parts, "file").size(), 1u);
    EXPECT_TRUE(formFiles(*parts, "other").empty());
}

// nullopt marks a header that must be refused as Invalid.
struct BoundaryCase {
    const char* contentType;
    std::optional<std::string> boundary;
};

class MultipartBoundary : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(MultipartBoundary, ReadsTheBoundaryOfFormData) {
    auto boundary = multipartBoundary(GetParam().contentType);
    if (GetParam().boundary) {
        ASSERT_TRUE(boundary.ok()) << boundary.error().message;
        EXPECT_EQ(*boundary, *GetParam().boundary);
    } else {
        ASSERT_FALSE(boundary.ok());
        EXPECT_EQ(boundary.error().kind, ErrorKind::Invalid);
    }
}

// The type and the parameter name are read without regard to case, and other parameters may stand
// before or after. Quotes allow blanks and colons inside the boundary but not a blank at its end.
// Without quotes, leading dashes are part of the value, as in "----x123".
INSTANTIATE_TEST_SUITE_P(
    ContentTypes, MultipartBoundary,
    ::testing::Values(BoundaryCase{"multipart/form-data; boundary=abc", "abc"},
                      BoundaryCase{"Multipart/Form-Data;boundary=\"a b:c\"; charset=utf-8", "a b:c"},
                      BoundaryCase{"multipart/form-data; charset=utf-8; BOUNDARY=----x123", "----x123"},
                      BoundaryCase{"multipart/form-data", std::nullopt},
                      BoundaryCase{"multipart/form-data; boundary=", std::nullopt},
                      BoundaryCase{"multipart/form-data; boundary=\"\"", std::nullopt},
                      BoundaryCase{"multipart/form-data; boundary=\"unterminated", std::nullopt},
                      BoundaryCase{"multipart/form-data; boundary=\"ends in blank \"", std::nullopt},
                      BoundaryCase{"multipart/mixed; boundary=abc", std::nullopt},
                      BoundaryCase{"application/json", std::nullopt}, BoundaryCase{"", std::nullopt}));

// Seventy characters is the limit the MIME standard sets; both sides of it are tried.
TEST(Multipart, RefusesBoundariesOverSeventyCharacters) {
    EXPECT_TRUE(multipartBoundary("multipart/form-data; boundary=" + std::string(70, 'b')).ok());
    EXPECT_FALSE(multipartBoundary("multipart/form-data; boundary=" + std::string(71, 'b')).ok());
}

}  // namespace
}  // namespace auralcrate::http

/*
 * Holds a request body either as a shared store of bytes or as a loader that view() runs on first
 * use and then drops. Both members are mutable, so the const view() can put the loaded store in
 * the loader's place.
 */
#include "http/request_body.h"

namespace auralcrate::http {
namespace {

class TextStore final : public BodyStore {
public:
    explicit TextStore(std::string text) : text_(std::move(text)) {}
    std::string_view view() const override { return text_; }

private:
    std::string text_;
};

}  // namespace

std::shared_ptr<const BodyStore> textStore(std::string text) {
    return std::make_shared<TextStore>(std::move(text));
}

RequestBody::RequestBody(std::string text) : store_(textStore(std::move(text))) {}

RequestBody& RequestBody::operator=(std::string text) {
    // A loader left in place would run at the next view() and replace the text assigned here.
    loader_ = nullptr;
    store_ = textStore(std::move(text));
    return *this;
}

RequestBody RequestBody::deferred(Loader loader) {
    RequestBody body;
    body.loader_ = std::move(loader);
    return body;
}

RequestBody RequestBody::stored(std::shared_ptr<const BodyStore> store) {
    RequestBody body;
    body.store_ = std::move(store);
    return body;
}

std::string_view RequestBody::view() const {
    if (loader_) {
        // A failed read fails every later access the same way, through the loader.
        store_ = loader_(limit_);
        loader_ = nullptr;
    }
    // A default-constructed body has neither loader nor store and reads as empty.
    std::string_view bytes = store_ ? store_->view() : std::string_view();
    if (bytes.size() > limit_) throw BodyUnavailable(413, "Request Entity Too Large");
    return bytes;
}

}  // namespace auralcrate::http

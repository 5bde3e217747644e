/*
 * Hashes bytes through libcrypto in three steps: the constructor starts the digest, add feeds it,
 * and finish reads the result and ends it. One flag, ok_, carries a failure from any step forward,
 * so a caller needs to check only what finish returns. A copy duplicates the running state, after
 * which both digests go on separately.
 */
#include "engine/foundation/Digest.h"

#include <algorithm>
#include <openssl/evp.h>

namespace kestrane {

namespace {

// Fetched once: a digest started from EVP_sha256() looks its implementation up at every start,
// which costs more than hashing a short file.
const EVP_MD* methodOf(Digest::Kind kind) {
    if (kind == Digest::Kind::sha1) {
        static const EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
        // A failed fetch leaves the static pointer null for the rest of the process, and each
        // later digest then takes the EVP_sha1() method instead.
        return sha1 ? sha1 : EVP_sha1();
    }
    static const EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return sha256 ? sha256 : EVP_sha256();
}

} // namespace

struct Digest::Context {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context() { EVP_MD_CTX_free(context); }
};

Digest::Digest(Kind kind) : context_(std::make_unique<Context>()) {
    ok_ = context_->context && EVP_DigestInit_ex(context_->context, methodOf(kind), nullptr) == 1;
}

Digest::Digest(const Digest& other) : context_(std::make_unique<Context>()) {
    // A failed or finished source gives a failed copy, without its state being read.
    ok_ =
        other.ok_ && context_->context && EVP_MD_CTX_copy_ex(context_->context, other.context_->context) == 1;
}

Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
Digest::~Digest() = default;

void Digest::add(const void* bytes, std::size_t count) {
    if (ok_ && count > 0 && EVP_DigestUpdate(context_->context, bytes, count) != 1) ok_ = false;
}

std::optional<Digest::Value> Digest::finish() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> bytes{};
    unsigned int count = 0;
    // The buffer fits the longest libcrypto digest but Value holds 32 bytes, so a longer one is
    // refused before the copy below.
    if (!ok_ || EVP_DigestFinal_ex(context_->context, bytes.data(), &count) != 1 || count > 32)
        return std::nullopt;
    // A finalised context takes no more bytes: from here add does nothing and a second finish
    // returns nothing.
    ok_ = false;
    Value value;
    // After SHA-1 the last 12 bytes stay zero, so the defaulted comparison of two values holds.
    std::copy_n(bytes.begin(), count, value.bytes.begin());
    value.size = count;
    return value;
}

std::optional<Digest::Value> Digest::of(Kind kind, const void* bytes, std::size_t count) {
    Digest digest(kind);
    digest.add(bytes, count);
    return digest.finish();
}

std::string Digest::Value::hex() const {
    return Digest::hex(bytes.data(), size);
}

std::string Digest::hex(const unsigned char* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // High half first: the byte 0x3a becomes '3', then 'a'.
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0xf]);
    }
    return text;
}

} // namespace kestrane

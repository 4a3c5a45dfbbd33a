// AES-256 in CBC mode through OpenSSL; the decrypted stream is cut to the
// coder's unpack size (the packed stream is padded to whole blocks).
#include <algorithm>
#include <memory>
#include <vector>

#include "archiver/formats/crypto_calls.h"
#include "archiver/formats/sevenzip/coders/decoders.h"

namespace sevenzip {
namespace {

constexpr std::size_t kBlock = 16;

// Pulls encrypted bytes from input_ into buffer_, decrypts the whole blocks into plain_ and hands
// them out from plain_at_ on. left_ counts the bytes still owed to the caller, which is how the
// padding at the end is dropped: for a size of 20, two blocks are decrypted and 12 bytes are never
// returned.
class AesDecoder : public ByteSource {
 public:
  AesDecoder(std::unique_ptr<ByteSource> input,
            const AesKey& key,
            const std::uint8_t* iv,
            std::uint64_t size)
      : input_(std::move(input)),
        left_(size),
        crypto_(Crypto(&unavailable_)),
        buffer_(kInputBlock) {
    // A constructor has no result to return, so a failure here is kept in crypto_ and ready_ and
    // reported by Read.
    context_ = crypto_ != nullptr ? crypto_->cipher_new() : nullptr;
    ready_ = context_ != nullptr &&
             crypto_->decrypt_init(context_, crypto_->aes_256_cbc(), nullptr,
                                   key.data(), iv) == 1 &&
             crypto_->cipher_set_padding(context_, 0) == 1;
  }
  ~AesDecoder() override {
    if (context_ != nullptr)
      crypto_->cipher_free(context_);
  }

  Result Read(std::uint8_t* data, std::size_t capacity, std::size_t* got,
              std::string* error) override {
    *got = 0;
    if (crypto_ == nullptr)
      return Fail(Result::kUnsupported, unavailable_, error);
    if (!ready_)
      return Fail(Result::kInternal, "out of memory", error);
    // Success with no bytes marks the end of the stream.
    if (left_ == 0)
      return Result::kSuccess;
    // A loop, because a short read of the input may complete no block and leave plain_ empty. Both
    // values start at zero, so the first Read decrypts too.
    while (plain_at_ == plain_.size()) {
      if (Result result = Decrypt(error); result != Result::kSuccess)
        return result;
    }
    std::size_t size =
        ReadSize(std::min(capacity, plain_.size() - plain_at_), left_);
    std::copy_n(plain_.begin() + plain_at_, size, data);
    plain_at_ += size;
    left_ -= size;
    *got = size;
    return Result::kSuccess;
  }

 private:
  // Decrypts the next whole blocks of input into plain_.
  Result Decrypt(std::string* error) {
    std::size_t size;
    // The new bytes go behind the incomplete block kept from the last call, which is at most 15
    // bytes long.
    if (Result result = input_->Read(buffer_.data() + pending_,
                                     buffer_.size() - pending_, &size, error);
        result != Result::kSuccess)
      return result;
    // Read comes here only while bytes are still owed, so an input that ends now is too short.
    if (size == 0)
      return CutOff(error);
    std::size_t total = pending_ + size;
    // With 5 bytes kept and 30 read, 32 of the 35 are decrypted and the last 3 move to the front
    // of the buffer. The cipher context carries the CBC chain from one call to the next.
    std::size_t whole = total - total % kBlock;
    plain_.resize(whole);
    int out = 0;
    if (whole > 0 &&
        crypto_->decrypt_update(context_, plain_.data(), &out,
                                buffer_.data(), static_cast<int>(whole)) != 1)
      return Damaged("the data is damaged", error);
    plain_.resize(static_cast<std::size_t>(out));
    pending_ = total - whole;
    std::copy(buffer_.begin() + whole, buffer_.begin() + total,
              buffer_.begin());
    plain_at_ = 0;
    return Result::kSuccess;
  }

  std::unique_ptr<ByteSource> input_;
  std::uint64_t left_;
  // Must stay declared before crypto_: members are initialised in this order, and the call that
  // sets crypto_ is given this string's address.
  std::string unavailable_;
  const CryptoCalls* crypto_;
  EVP_CIPHER_CTX* context_;
  bool ready_ = false;
  std::vector<std::uint8_t> buffer_;
  std::size_t pending_ = 0;  // bytes of an incomplete block
  std::vector<std::uint8_t> plain_;
  std::size_t plain_at_ = 0;
};

}  // namespace

std::unique_ptr<ByteSource> MakeAesDecoder(std::unique_ptr<ByteSource> input,
                                          const AesKey& key,
                                          const std::uint8_t* iv,
                                          std::uint64_t size) {
  return std::make_unique<AesDecoder>(std::move(input), key, iv, size);
}

}  // namespace sevenzip

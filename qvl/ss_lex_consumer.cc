// Consumers: character delivery and the file consumer's refill.
#include "qvl/ss_lex_consumer.h"

#include <algorithm>
#include <cstring>

#include "platform/errors.h"
#include "vfs/directory_manager.h"

namespace xan {
namespace {

constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kControlZ = 26;

// Newlines in [begin, end), counted in blocks short enough for a byte
// counter: the compiler turns the inner loop into byte-wide vector
// compares (a lazy count may run over the whole text at once).
size_t CountNewlines(const uint8_t* begin, const uint8_t* end) {
  constexpr size_t kBlock = 255;
  size_t total = 0;
  while (begin != end) {
    const size_t block = std::min(static_cast<size_t>(end - begin), kBlock);
    uint8_t count = 0;
    for (size_t i = 0; i < block; ++i) count = static_cast<uint8_t>(count + (begin[i] == '\n' ? 1 : 0));
    total += count;
    begin += block;
  }
  return total;
}

TXanMemoryStreamPtr OpenThroughDirectoryManager(std::string_view file_name) {
  TDirectoryManager* manager = TDirectoryManager::Instance();
  if (manager == nullptr)
    throw ECallerError("Aucun gestionnaire de r\xE9pertoires pour lire " + std::string(file_name));
  return manager->OpenFile(file_name);
}

}  // namespace

XAN_IMPLEMENT_CLASS(SSLexConsumer)
XAN_IMPLEMENT_CLASS(SSLexFileConsumer)
XAN_IMPLEMENT_CLASS(SSLexStringConsumer)

SSLexConsumer::SSLexConsumer(size_t buffer_size, size_t growth_step, bool text_mode)
    : buffer_(new uint8_t[std::max<size_t>(buffer_size, 1)]),
      buffer_size_(buffer_size),
      growth_step_(growth_step),
      text_mode_(text_mode) {}

void SSLexConsumer::CountLinesTo(const uint8_t* after_newline, size_t position) const {
  const uint8_t* end = buffer_.get() + position;
  counted_line_ += static_cast<int32_t>(CountNewlines(buffer_.get() + counted_, after_newline));
  counted_column_ = static_cast<int32_t>(end - after_newline) + 1;
  counted_ = position;
}

bool SSLexConsumer::NextChar() {
  CatchUp();
  if (end_of_input_) return false;
  if (pending_ != 0) {
    current_ = pending_;
    pending_ = 0;
    return true;
  }
  if (read_ >= valid_) {
    const size_t added = Refill();
    if (added == 0) {
      end_of_input_ = true;
      return false;
    }
  }
  current_ = buffer_[read_++];
  if (current_ == '\n') {
    ++newlines_;
    column_ = 1;
  } else {
    ++column_;
  }
  return true;
}

SSLexFileConsumer::SSLexFileConsumer(std::string_view file_name, bool text_mode, size_t growth_step,
                                     size_t buffer_size)
    : SSLexFileConsumer(OpenThroughDirectoryManager(file_name), text_mode, growth_step, buffer_size) {}

SSLexFileConsumer::SSLexFileConsumer(TXanMemoryStreamPtr stream, bool text_mode, size_t growth_step,
                                     size_t buffer_size)
    : SSLexConsumer(0, growth_step, text_mode), stream_(std::move(stream)) {
  const int64_t left = stream_->GetSize() - stream_->Position();
  buffer_size_ = std::min(buffer_size, static_cast<size_t>(std::max<int64_t>(left, 0)));
  buffer_.reset(new uint8_t[std::max<size_t>(buffer_size_, 1)]);
  ReadMore(buffer_size_);
}

void SSLexFileConsumer::DestroyContent() {
  stream_.reset();
  inherited::DestroyContent();
}

size_t SSLexFileConsumer::ReadMore(size_t room) {
  size_t kept_total = 0;
  // A read whose bytes text mode drops entirely must not pass for the end
  // of the input: read on until a byte is kept or the stream ends.
  while (stream_ != nullptr && room > 0 && kept_total == 0) {
    uint8_t* out = buffer_.get() + valid_;
    const size_t got = stream_->Read(out, room);
    if (got == 0) {
      stream_.reset();
      break;
    }
    size_t kept = got;
    if (text_mode_) {
      kept = static_cast<size_t>(
          std::remove_if(out, out + got, [](uint8_t c) { return c == kCarriageReturn || c == kControlZ; }) -
          out);
    }
    valid_ += kept;
    kept_total += kept;
  }
  return kept_total;
}

size_t SSLexFileConsumer::Refill() {
  if (stream_ == nullptr) return 0;
  if (lexeme_start_ > 0) {
    // Keep the current lexeme: move it to the buffer start, the counters
    // brought to it first.
    CatchUp();
    const size_t shift = lexeme_start_;
    std::memmove(buffer_.get(), buffer_.get() + shift, valid_ - shift);
    valid_ -= shift;
    read_ -= std::min(read_, shift);
    accepted_.position -= std::min(accepted_.position, shift);
    context_.position -= std::min(context_.position, shift);
    lexeme_start_ = 0;
    counted_ = 0;
    columns_from_ = 0;
  } else if (valid_ == buffer_size_) {
    // One lexeme fills the whole buffer: grow it.
    if (growth_step_ == 0 || buffer_size_ > kMaxBufferSize - growth_step_) {
      uint8_t dropped;
      stream_->Read(&dropped, 1);
      stream_.reset();
      return 0;
    }
    std::unique_ptr<uint8_t[]> grown(new uint8_t[buffer_size_ + growth_step_]);
    std::memcpy(grown.get(), buffer_.get(), valid_);
    buffer_ = std::move(grown);
    buffer_size_ += growth_step_;
  }
  return ReadMore(buffer_size_ - valid_);
}

SSLexStringConsumer::SSLexStringConsumer(std::string_view text) : SSLexConsumer(text.size(), 0, false) {
  if (!text.empty()) std::memcpy(buffer_.get(), text.data(), text.size());
  valid_ = text.size();
}

}  // namespace xan

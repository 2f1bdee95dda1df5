// The moves and lifetimes of the file records, alike on every system: each
// form closes and removes in its own abandon() and discard().
#include <utility>

#include "platform/fs/atomic_file.hpp"
#include "platform/fs/folder.hpp"

namespace veltrane {

namespace fs {

// Takes over `fd`, which the writer closes from here on. An empty `temporary` marks a file that
// has no name yet.
AtomicFileWriter::AtomicFileWriter(std::filesystem::path target, std::filesystem::path temporary,
                                   int fd, ErrorWording wording)
    : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd), wording_(wording) {}

// The source is left with fd_ at -1, the mark of a finished writer, so that one object alone
// closes the descriptor and removes the temporary file.
AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      flushed_(other.flushed_),
      wording_(other.wording_) {}

AtomicFileWriter& AtomicFileWriter::operator=(AtomicFileWriter&& other) noexcept {
  if (this != &other) {
    // The file this writer still holds is dropped first, or its descriptor would leak. The self
    // check keeps an assignment to itself from dropping its own file.
    abandon();
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    fd_ = std::exchange(other.fd_, -1);
    flushed_ = other.flushed_;
    wording_ = other.wording_;
  }
  return *this;
}

AtomicFileWriter::~AtomicFileWriter() { abandon(); }

}  // namespace fs

namespace platform {

// The source ends with descriptor -1 and owned_ false: both the open file and the duty to remove
// it pass to the new object.
TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::move(other.path_)),
      descriptor_(std::exchange(other.descriptor_, -1)),
      owned_(std::exchange(other.owned_, false)) {}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::move(other.path_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

TemporaryFile::~TemporaryFile() { discard(); }

tl::expected<void, FileError> TemporaryFile::write_and_sync(std::string_view bytes) {
  // A failed write returns before the flush, so success means that both steps passed.
  if (auto written = write(bytes); !written) return written;
  return sync();
}

}  // namespace platform
}  // namespace veltrane

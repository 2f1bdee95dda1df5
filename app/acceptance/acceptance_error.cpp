/*
 * Builds failure values from JSON errors and engine error values, and prints whichever kind one
 * holds. An engine value sits behind a shared pointer to const, so copying a failure copies the
 * pointer and the copies read the same value. debug_form asks for the alternatives in turn and
 * writes the one that is held.
 */
#include "app/acceptance/acceptance_error.hpp"

#include <cerrno>

#include "core/json/error.hpp"
#include "engine/text_form/error_text.hpp"
#include "engine/text_form/text_writer.hpp"
#include "platform/fs/read_file.hpp"

namespace veltrane::acceptance {

// Delegates to the ErrorValue constructor, because the variant has no JSON alternative. The
// temporary the lambda returns lives until that constructor has copied it into shared storage.
AcceptanceError::AcceptanceError(const json::Error& error)
    : AcceptanceError([&] {
        engine::TextWriter out;
        engine::write_text(out, error);
        return engine::ErrorValue(error.text(), std::move(out).text());
      }()) {}

AcceptanceError::AcceptanceError(const engine::ErrorValue& error)
    : error_(std::make_shared<const engine::ErrorValue>(error)) {}

// The pointer is borrowed: it stays valid only while this failure, or a copy of it, still holds
// the value.
const engine::ErrorValue* AcceptanceError::error_value() const noexcept {
  const auto* held = std::get_if<std::shared_ptr<const engine::ErrorValue>>(&error_);
  return held ? held->get() : nullptr;
}

std::string_view os_error_kind_name(int code) noexcept {
  switch (code) {
    case ENOENT:
      return "NotFound";
    case EACCES:
    case EPERM:
      return "PermissionDenied";
    case EEXIST:
      return "AlreadyExists";
    case ENOTDIR:
      return "NotADirectory";
    case EISDIR:
      return "IsADirectory";
    case EINVAL:
      return "InvalidInput";
    case ENOSPC:
      return "StorageFull";
    case EROFS:
      return "ReadOnlyFilesystem";
    case EINTR:
      return "Interrupted";
    case EAGAIN:
      return "WouldBlock";
    case ENAMETOOLONG:
      return "InvalidFilename";
    case ENOTEMPTY:
      return "DirectoryNotEmpty";
    case EFBIG:
      return "FileTooLarge";
    case ELOOP:
      return "FilesystemLoop";
    default:
      return "Other";
  }
}

std::string AcceptanceError::debug_form() const {
  engine::TextWriter out;
  if (const std::string* message = text()) {
    out.quoted(*message);
  } else if (const engine::ErrorValue* value = error_value()) {
    out.raw(value->diagnostic());
  } else if (const RateParseError* rate = rate_error()) {
    out.open_wrapper("InvalidRate");
    switch (*rate) {
      case RateParseError::Empty:
        out.name("Empty");
        break;
      case RateParseError::InvalidDigit:
        out.name("InvalidDigit");
        break;
      case RateParseError::TooLarge:
        out.name("TooLarge");
        break;
    }
    out.close_wrapper();
  } else if (const OsError* os = os_error()) {
    out.open_record("Os");
    out.field("code");
    out.signed_integer(os->code);
    out.field("kind");
    out.name(os_error_kind_name(os->code));
    out.field("message");
    out.quoted(platform::system_error_text(os->code));
    // An empty path means none was named. OsError(ENOENT, "a") therefore ends with path: "a",
    // while OsError(ENOENT) closes straight after the message.
    if (!os->path.empty()) {
      out.field("path");
      out.quoted(os->path);
    }
    out.close_record();
  }
  return std::move(out).text();
}

}  // namespace veltrane::acceptance

#pragma once

#include <string>
#include <utility>

namespace vorl {

// The outcome of an operation a user may see fail: a code for the program and the message text
// for the user. Success carries no text.
enum class StatusCode {
  Ok,
  OpenFailed,    // "Cannot open file %s"
  CreateFailed,  // "Cannot create file %s"
  ReadFailed,
  WriteFailed,
  InvalidBitmap,  // "Bitmap image is not valid"
  InvalidData,
  Refused,  // a refusal the user is told about (wrong size, wrong depth, ...)
  TooLarge,
};

// Marked [[nodiscard]]: a function that returns a Status tells success with it, and a caller that
// drops it on purpose says so with (void) and a comment.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(StatusCode code, std::string message) : FCode(code), FMessage(std::move(message)) {}

  static Status Ok() { return {}; }

  bool IsOk() const { return FCode == StatusCode::Ok; }
  explicit operator bool() const { return IsOk(); }
  StatusCode Code() const { return FCode; }
  const std::string& Message() const { return FMessage; }

 private:
  StatusCode FCode = StatusCode::Ok;
  std::string FMessage;
};

}  // namespace vorl

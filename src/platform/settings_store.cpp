/*
 * Holds typed settings in memory between OpenFile, which reads and parses the whole file, and
 * Close, which formats and replaces it if something changed. Setters go through Store, which
 * raises FChanged only for a real difference, and Close looks at that flag alone to decide on
 * writing. Parse and Format are inverses built on the small helpers above them: whatever the
 * Append functions escape, the matching Parse functions must accept, or a value is lost on the
 * next start. FFilePath is set last in OpenFile, so it is filled only while a key is open.
 */
#include "platform/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/paths.h"
#include "platform/replacing_file.h"

namespace vorl {

namespace {

// A settings file is a handful of short lines; anything bigger is not one of ours.
constexpr int64_t kMaxSettingsBytes = 1 << 20;

// Begins with '#', so Parse passes over it as a comment. It must end in a newline, or the first
// setting would become part of the comment.
constexpr std::string_view kHeader =
    "# Typed settings, one per line: name=hex:<bytes>, name=dword:<integer> or "
    "name=sz:\"<text>\"\n";

constexpr char kHexDigits[] = "0123456789abcdef";

// Takes capitals too, for files edited by hand; AppendHexByte writes lower case only.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendHexByte(std::string& out, uint8_t byte) {
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0f];
}

void AppendEscapedByte(std::string& out, uint8_t byte) {
  out += "\\x";
  AppendHexByte(out, byte);
}

// Length of the well-formed UTF-8 sequence starting at text[at], or 0 when there is none; such
// sequences are written as they are, every other byte above 0x7f as an escape, so the file stays
// valid UTF-8 for an editor while any byte string round-trips.
size_t Utf8SequenceLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  size_t length = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xbf;
  // 0x80 to 0xbf can only continue a sequence, and 0xc0 and 0xc1 could only start overlong
  // two-byte forms, so these leads give 0, as does anything above 0xf4.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // no overlong forms
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  // Only the second byte has the narrowed range. For ed a0 80, a surrogate, high is 0x9f and a0
  // lies above it, so the result is 0 and the caller writes \xed\xa0\x80.
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xbf) return 0;
  }
  return length;
}

void AppendQuotedText(std::string& out, std::string_view text) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c >= 0x80) {
      if (const size_t length = Utf8SequenceLength(text, i); length > 0) {
        out.append(text.substr(i, length));
        i += length;
        continue;
      }
      // Only this one byte is escaped and the scan goes on with the next, so a good sequence right
      // after a stray byte is still written as it is.
      AppendEscapedByte(out, c);
    } else if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      AppendEscapedByte(out, c);
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
}

// Names are written bare but for the bytes that would end or confuse the name: '=', the escape
// character, control and non-ASCII bytes, and spaces or comment marks at its ends (the reader
// trims spaces).
void AppendName(std::string& out, std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<uint8_t>(name[i]);
    const bool atEnd = i == 0 || i + 1 == name.size();
    // The name a=b becomes a\x3db; written bare, ParseLine would split it at the first '=' and
    // read the name a. A '#' or ';' matters only in front, where Parse would take the line for a
    // comment.
    const bool special = c < 0x20 || c >= 0x7f || c == '=' || c == '\\' ||
                         (i == 0 && (c == '#' || c == ';')) || (atEnd && (c == ' ' || c == '\t'));
    if (special) {
      AppendEscapedByte(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
}

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Reads the two hex digits of an escape at text[at]; -1 when they are not there.
int ReadHexByte(std::string_view text, size_t at) {
  // Needs at to be no greater than text.size(), or the subtraction wraps round; the callers check
  // that the character before at exists, or that at itself is inside the text.
  if (text.size() - at < 2) return -1;
  const int high = HexValue(text[at]);
  const int low = HexValue(text[at + 1]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// Undoes AppendName. The only escape a name knows is \x with two digits; any other backslash makes
// the whole line unreadable.
bool ParseName(std::string_view text, std::string& name) {
  name.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      name += text[i];
      continue;
    }
    if (i + 1 >= text.size() || text[i + 1] != 'x') return false;
    const int value = ReadHexByte(text, i + 2);
    if (value < 0) return false;
    name += static_cast<char>(value);
    // Three here and one from the loop step over the four characters of an escape such as \x3d.
    i += 3;
  }
  return true;
}

bool ParseBinary(std::string_view text, std::vector<uint8_t>& bytes) {
  // An odd digit count is refused before bytes is touched. No digits at all is valid and gives an
  // empty binary value.
  if (text.size() % 2 != 0) return false;
  bytes.clear();
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int value = ReadHexByte(text, i);
    if (value < 0) return false;
    bytes.push_back(static_cast<uint8_t>(value));
  }
  return true;
}

// The whole text must be one decimal number that fits 32 bits: -5 is read, while 12x, +5 and
// 2147483648 fail. A space after "dword:" fails as well, since ParseLine trims only the outside of
// the typed part.
bool ParseInt32(std::string_view text, int32_t& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end;
}

bool ParseQuotedText(std::string_view text, std::string& out) {
  // The length check keeps a lone quote from serving as both the opening and the closing one.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  const std::string_view inner = text.substr(1, text.size() - 2);
  out.clear();
  for (size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    if (c == '"') return false;  // an unescaped quote inside the text
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= inner.size()) return false;
    switch (inner[i]) {
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'x': {
        const int value = ReadHexByte(inner, i + 1);
        if (value < 0) return false;
        out += static_cast<char>(value);
        // i stands on the x; two more reach the last digit, and the loop moves past it.
        i += 2;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

bool ParseLine(std::string_view line, std::string& name, SettingsValue& value) {
  // The first '=' ends the name, because AppendName escapes any inside it; later ones belong to
  // the value and need no escape. On failure name and value may be partly filled, so the caller
  // must drop them.
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  if (!ParseName(Trim(line.substr(0, equals)), name)) return false;
  const std::string_view typed = Trim(line.substr(equals + 1));
  if (StartsWith(typed, "hex:")) {
    value.Type = SettingsType::Binary;
    return ParseBinary(typed.substr(4), value.Binary);
  }
  if (StartsWith(typed, "dword:")) {
    value.Type = SettingsType::Int32;
    return ParseInt32(typed.substr(6), value.Integer);
  }
  if (StartsWith(typed, "sz:")) {
    value.Type = SettingsType::String;
    return ParseQuotedText(typed.substr(3), value.Text);
  }
  return false;
}

// Compares only the field that Type selects; the other two carry no meaning. A value of another
// type counts as different even if it would read the same.
bool SameValue(const SettingsValue* stored, const SettingsValue& value) {
  if (stored == nullptr || stored->Type != value.Type) return false;
  switch (value.Type) {
    case SettingsType::Binary:
      return stored->Binary == value.Binary;
    case SettingsType::Int32:
      return stored->Integer == value.Integer;
    case SettingsType::String:
      return stored->Text == value.Text;
  }
  return false;
}

std::string ErrorText(int error) { return FileErrorReason(error); }

Status ReadFailure(const std::string& path, const std::string& reason) {
  return Status(StatusCode::ReadFailed, "Cannot read settings file " + path + ". " + reason);
}

// Reads the settings file without taking a lock: it is only ever replaced whole by a rename, so a
// reader always sees a complete file, and a second instance starting at the same moment must not
// lose its settings to a lock held for a few microseconds.
Status ReadSettingsFile(const std::string& path, std::string& bytes) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe, so the
  // regular-file check below gets its turn to refuse it.
  const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (handle < 0) return ReadFailure(path, ErrorText(errno));
  struct stat info {};
  Status status;
  if (::fstat(handle, &info) != 0) {
    status = ReadFailure(path, ErrorText(errno));
  } else if (!S_ISREG(info.st_mode)) {
    status = ReadFailure(path, "It is not a regular file.");
  } else if (info.st_size > kMaxSettingsBytes) {
    status = ReadFailure(path, "It is too large.");
  } else {
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t got = ::read(handle, bytes.data() + done, bytes.size() - done);
      // A signal arrived before any byte was read; nothing is lost, so the read is repeated.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        status = ReadFailure(path, ErrorText(errno));
        break;
      }
      if (got == 0) break;  // shrank while reading; what was read is a whole older file's prefix
      done += static_cast<size_t>(got);
    }
    bytes.resize(done);
  }
  ::close(handle);
  return status;
}

Status CreateEmptyFile(const std::string& path) {
  // O_EXCL makes the creation fail instead of opening a file that appeared since the caller
  // looked. EEXIST then counts as success, and that file's contents are kept and read.
  const int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (handle < 0 && errno != EEXIST) {
    return Status(StatusCode::CreateFailed,
                  "Cannot create settings file " + path + ". " + ErrorText(errno));
  }
  if (handle >= 0) ::close(handle);
  return Status::Ok();
}

// Writes text through the write-aside path, so the old file stays whole until the new one is
// complete and on disk. A symbolic link is followed there: the link stays and its target is
// replaced (settings kept in another folder through a link stay there).
Status ReplaceFile(const std::string& path, const std::string& text) {
  ReplacingFile file;
  Status status = file.Open(path);
  if (status) status = file.Write(text.data(), static_cast<int64_t>(text.size()));
  if (status) status = file.Commit();
  if (status) return status;
  // The write-aside path names the file; say that it is the settings file.
  std::string message = status.Message();
  // Swaps the leading words and keeps path and reason: "Cannot close file P. R" becomes "Cannot
  // write settings file P. R". A message with another beginning passes unchanged, but the code is
  // WriteFailed in either case.
  for (const char* what : {"Cannot create file ", "Cannot write to file ", "Cannot close file "}) {
    if (message.rfind(what, 0) == 0) {
      message = "Cannot write settings file " + message.substr(std::strlen(what));
      break;
    }
  }
  return Status(StatusCode::WriteFailed, message);
}

}  // namespace

std::string SettingsKey::FileForKey(const std::string& key) {
  std::string relative = key;
  for (char& c : relative) {
    if (c == '\\') c = kPathSeparator;
  }
  // A key given without a leading backslash gets the separator here, so Maker\Program and
  // \Maker\Program name the same file.
  if (relative.empty() || relative.front() != kPathSeparator) {
    relative.insert(relative.begin(), kPathSeparator);
  }
  return ConfigHome() + relative + ".conf";
}

Status SettingsKey::Open(const std::string& key) { return OpenFile(FileForKey(key)); }

Status SettingsKey::OpenFile(const std::string& filePath) {
  // Cleared first, so a failed open leaves the key closed and empty. Changes not yet written by
  // Close are dropped here.
  FFilePath.clear();
  FValues.clear();
  FChanged = false;

  if (::access(filePath.c_str(), F_OK) != 0) {
    const std::string folder = GetFileFolder(filePath);
    if (!folder.empty() && !CreateFolders(folder)) {
      return Status(StatusCode::CreateFailed, "Cannot create settings folder " + folder + ".");
    }
    if (Status status = CreateEmptyFile(filePath); !status) return status;
  }
  std::string text;
  if (Status status = ReadSettingsFile(filePath, text); !status) return status;
  FValues = Parse(text);
  FFilePath = filePath;
  return Status::Ok();
}

// Leaves the key closed whether or not the write succeeded, so the returned status is the only
// sign of a failure and a second Close does not try again. Without changes the file is not
// touched.
Status SettingsKey::Close() {
  Status status;
  if (FChanged) {
    status = FFilePath.empty() ? Status(StatusCode::WriteFailed, "The settings key is not open.")
                               : ReplaceFile(FFilePath, Format(FValues));
  }
  FFilePath.clear();
  FValues.clear();
  FChanged = false;
  return status;
}

// The pointer leads into FValues: it stays good until the key is closed or opened again, and a
// later Store under that name changes what it shows.
const SettingsValue* SettingsKey::Find(const std::string& name) const {
  const auto found = FValues.find(name);
  return found == FValues.end() ? nullptr : &found->second;
}

void SettingsKey::Store(const std::string& name, SettingsValue value) {
  // Setting what is already there leaves FChanged alone, so a program that saves all its settings
  // on exit rewrites the file only when one differs.
  if (SameValue(Find(name), value)) return;
  FValues[name] = std::move(value);
  FChanged = true;
}

void SettingsKey::SetBinary(const std::string& name, const std::vector<uint8_t>& bytes) {
  SettingsValue value;
  value.Type = SettingsType::Binary;
  value.Binary = bytes;
  Store(name, std::move(value));
}

void SettingsKey::SetInt32(const std::string& name, int32_t integer) {
  SettingsValue value;
  value.Type = SettingsType::Int32;
  value.Integer = integer;
  Store(name, std::move(value));
}

void SettingsKey::SetString(const std::string& name, const std::string& text) {
  SettingsValue value;
  value.Type = SettingsType::String;
  value.Text = text;
  Store(name, std::move(value));
}

// When a name occurs twice the later line wins. Lines that fail to parse are skipped one by one,
// so a damaged line costs only its own value.
std::map<std::string, SettingsValue> SettingsKey::Parse(const std::string& text) {
  std::map<std::string, SettingsValue> values;
  const std::string_view all(text);
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(start, end - start);
    start = end + 1;
    // Accepts files saved with CR LF line ends; Trim removes only spaces and tabs, and a CR left
    // after the closing quote would spoil the value.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view content = Trim(line);
    if (content.empty() || content.front() == '#' || content.front() == ';') continue;
    std::string name;
    SettingsValue value;
    if (ParseLine(content, name, value)) values[name] = std::move(value);
  }
  return values;
}

// Builds the text from the values alone, so comments and unreadable lines of the old file do not
// survive a rewrite. The map keeps names sorted, so equal values give identical text.
std::string SettingsKey::Format(const std::map<std::string, SettingsValue>& values) {
  std::string out(kHeader);
  for (const auto& [name, value] : values) {
    AppendName(out, name);
    out += '=';
    switch (value.Type) {
      case SettingsType::Binary:
        out += "hex:";
        for (const uint8_t byte : value.Binary) AppendHexByte(out, byte);
        break;
      case SettingsType::Int32:
        out += "dword:";
        out += std::to_string(value.Integer);
        break;
      case SettingsType::String:
        out += "sz:";
        AppendQuotedText(out, value.Text);
        break;
    }
    out += '\n';
  }
  return out;
}

}  // namespace vorl

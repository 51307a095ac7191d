#include "obj/OBJLineReader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <new>

#include "system/platform/Descriptors.h"

namespace WavefrontOBJ {

OBJReadFile::OBJReadFile(const std::string& path) {
  const int fd = Sys_OpenDescriptor(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    Sys_CloseDescriptor(fd);
    return;
  }
  _fd = fd;
  if (S_ISREG(info.st_mode) && info.st_size > 0) _regularSize = static_cast<std::uint64_t>(info.st_size);
}

OBJReadFile::~OBJReadFile() {
  if (_fd >= 0) Sys_CloseDescriptor(_fd);
}

OBJLineReader::OBJLineReader(int fd, std::size_t chunkSize)
    : _fd(fd), _buffer(new char[(chunkSize ? chunkSize : 1) + 1]), _capacity(chunkSize ? chunkSize : 1) {
  struct stat info;
  if (fstat(_fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    _expected = static_cast<std::uint64_t>(info.st_size);
  }
}

std::size_t OBJLineReader::ReadFile(void* to, std::size_t want) {
  std::size_t got = 0;
  if (!_readError && !Sys_ReadDescriptor(_fd, to, want, got)) _readError = true;
  _fileBytes += got;
  return got;
}

bool OBJLineReader::NextSlow(const char*& line, std::size_t& length) {
  for (;;) {
    if (TakeLine(line, length)) return true;
    char* start = _buffer.get() + _begin;
    const std::size_t available = _end - _begin;
    if (_eof || _failed) {
      if (_failed || available == 0) return false;
      line = start;
      length = available;
      // The buffer has one byte beyond its capacity for this line feed.
      start[available] = '\n';
      Returned(_end);
      _begin = _end;
      _scan = 0;
      return true;
    }
    Fill();
  }
}

// Moves the unreturned bytes to the front, doubling the buffer when they
// fill it, and reads what fits after them.
void OBJLineReader::Fill() {
  const std::size_t kept = _end - _begin;
  if (_begin > 0) {
    std::memmove(_buffer.get(), _buffer.get() + _begin, kept);
    // A NUL in the bytes already returned is no longer of interest.
    const bool stale = _nul != kNone && _nul < _begin;
    if (_nul != kNone && !stale) _nul -= _begin;
    _begin = 0;
    _end = kept;
    if (stale) FindNul(0);
  }
  if (_end == _capacity) {
    if (_capacity > SIZE_MAX / 2) throw std::bad_alloc();
    std::unique_ptr<char[]> bigger(new char[_capacity * 2 + 1]);
    std::memcpy(bigger.get(), _buffer.get(), _end);
    _buffer = std::move(bigger);
    _capacity *= 2;
  }
  if (!_started) Start();
  const std::size_t want = _capacity - _end;
  const std::size_t got = Read(_buffer.get() + _end, want);
  const std::size_t before = _end;
  _end += got;
  if (_nul == kNone) FindNul(before);
  if (got < want) {
    // Fewer bytes than the file had at its open: it was cut short while
    // being read, and what is missing would be taken for the end. The whole
    // lines read before are still returned.
    if (_readError || _fileBytes < _expected) {
      _failed = true;
    } else {
      _eof = true;
    }
  }
}

void OBJLineReader::Start() {
  _started = true;
  char head[TextEncoding::kLongestMark];
  const std::size_t n = ReadFile(head, sizeof head);
  const TextEncoding::Form form = TextEncoding::FormOf(head, n);
  const std::size_t mark = TextEncoding::MarkSize(form);
  if (form == TextEncoding::Form::kUtf16LittleEndian || form == TextEncoding::Form::kUtf16BigEndian) {
    _utf16.reset(new TextEncoding::Utf16Decoder(form == TextEncoding::Form::kUtf16BigEndian));
    _raw.reset(new char[kRawSize]);
    _utf16->Decode(head + mark, n - mark, _staged);
  } else {
    // The bytes after the mark are text, handed over before the rest.
    _staged.assign(head + mark, n - mark);
  }
}

std::size_t OBJLineReader::Read(char* to, std::size_t want) {
  std::size_t got = 0;
  for (;;) {
    const std::size_t staged = std::min(_staged.size() - _stagedUsed, want - got);
    std::memcpy(to + got, _staged.data() + _stagedUsed, staged);
    _stagedUsed += staged;
    got += staged;
    if (got == want) return got;
    _staged.clear();
    _stagedUsed = 0;
    if (!_utf16) return got + ReadFile(to + got, want - got);
    const std::size_t raw = ReadFile(_raw.get(), kRawSize);
    if (raw == 0) {
      _utf16->Finish(_staged);
      if (_staged.empty()) return got;
      continue;
    }
    _utf16->Decode(_raw.get(), raw, _staged);
  }
}

void OBJLineReader::FindNul(std::size_t from) {
  const void* nul = from < _end ? std::memchr(_buffer.get() + from, '\0', _end - from) : nullptr;
  _nul = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - _buffer.get()) : kNone;
}

}  // namespace WavefrontOBJ

// Gzip facade: compresses one named file into another (deflate in the gzip container) or unpacks
// one. Every failure throws CZipException with one of the fixed message texts. The compressed
// whiteboard pages carry the extension ".zip" although their content is gzip.
#pragma once
#include <cstdint>
#include <exception>
#include <string>

class CZipException : public std::exception {
 public:
  // error: the errno value of the file operation that failed (0: the data, or zlib, failed).
  explicit CZipException(const char* message, int error = 0);
  const char* what() const noexcept override { return m_message; }
  const char* GetErrorMessage() const { return m_message; }
  int GetErrorNumber() const { return m_error; }

 private:
  char m_message[128];
  int m_error;
};

class CGzipFile {
 public:
  virtual ~CGzipFile() = default;
  // Runs the operation from the source into target, which must not exist yet. A target this call
  // created is removed again when the operation fails. Throws CZipException.
  void Convert(const char* target);

 protected:
  CGzipFile(const char* source, const char* operation);
  // The operation from an open source to an open target: 0 on success, 1 when the data are bad
  // (not gzip, truncated, too large); throws for a read or write failure.
  virtual int Run(int sourceFd, int targetFd) = 0;

  std::string m_source;
  const char* m_operation;
};

class CGzipCompressor : public CGzipFile {
 public:
  // The source's base name goes into the gzip header (FNAME); the operating-system byte is 11.
  explicit CGzipCompressor(const char* source, int level = 6);

 protected:
  int Run(int sourceFd, int targetFd) override;

 private:
  int m_level;
};

class CGzipDecompressor : public CGzipFile {
 public:
  // Output beyond maxOutput bytes fails the operation (a decompression bomb).
  explicit CGzipDecompressor(const char* source, uint64_t maxOutput = kDefaultMaxOutput);
  static constexpr uint64_t kDefaultMaxOutput = 1ull << 30;

 protected:
  int Run(int sourceFd, int targetFd) override;

 private:
  uint64_t m_maxOutput;
};

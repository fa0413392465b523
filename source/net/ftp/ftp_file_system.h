// The file system as an FTP session uses it. The receiver uses the local one; other implementations
// (an in-memory one for fuzzing) let the protocol run without touching the disk.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ftp_files.h"

namespace ftp {

class IFtpFile {
 public:
  virtual ~IFtpFile() = default;
  virtual long long Read(void* buffer, size_t size) = 0;  // 0 at the end, -1 on failure
  virtual bool Write(const void* data, size_t size) = 0;
  virtual bool Close() = 0;  // false when the data could not be written completely
};

class IFtpFileSystem {
 public:
  using Status = plat::ftpfs::Status;
  using Entry = plat::ftpfs::Entry;
  using WriteMode = plat::ftpfs::WriteMode;

  virtual ~IFtpFileSystem() = default;
  virtual char Separator() const = 0;
  virtual Status Query(const std::string& path, Entry& entry) = 0;
  virtual Status ListFolder(const std::string& path, std::vector<Entry>& entries) = 0;
  virtual Status MakeFolder(const std::string& path) = 0;
  virtual Status RemoveFolder(const std::string& path) = 0;
  virtual Status RemoveFile(const std::string& path) = 0;
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  virtual Status OpenRead(const std::string& path, uint64_t offset, std::unique_ptr<IFtpFile>& file) = 0;
  virtual Status OpenWrite(const std::string& path, WriteMode mode, uint64_t offset,
                           std::unique_ptr<IFtpFile>& file) = 0;
  // Bytes that may still be written on the volume of the folder `path`; false when unknown.
  virtual bool FreeSpace(const std::string& path, uint64_t& bytes) = 0;
};

// The host's own file system (plat::ftpfs).
class CFtpLocalFileSystem : public IFtpFileSystem {
 public:
  char Separator() const override;
  Status Query(const std::string& path, Entry& entry) override;
  Status ListFolder(const std::string& path, std::vector<Entry>& entries) override;
  Status MakeFolder(const std::string& path) override;
  Status RemoveFolder(const std::string& path) override;
  Status RemoveFile(const std::string& path) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status OpenRead(const std::string& path, uint64_t offset, std::unique_ptr<IFtpFile>& file) override;
  Status OpenWrite(const std::string& path, WriteMode mode, uint64_t offset, std::unique_ptr<IFtpFile>& file) override;
  bool FreeSpace(const std::string& path, uint64_t& bytes) override;
};

}  // namespace ftp

/*
 * Carries out the file requests of FTP sessions by passing each one on to plat::ftpfs and handing
 * its status back unchanged. Paths go through as they come. Opening a file wraps the platform's
 * file object in a CLocalFile, which the caller then owns and uses to read, write and close.
 */
#include "net/ftp/ftp_file_system.h"

#include "platform/paths.h"

namespace ftp {
namespace {

class CLocalFile : public IFtpFile {
 public:
  // Public so that OpenRead() and OpenWrite() can open it in place before the object is handed out
  // as an IFtpFile.
  plat::ftpfs::File m_file;
  long long Read(void* buffer, size_t size) override { return m_file.Read(buffer, size); }
  bool Write(const void* data, size_t size) override { return m_file.Write(data, size); }
  bool Close() override { return m_file.Close(); }
};

}  // namespace

char CFtpLocalFileSystem::Separator() const { return plat::kPathSeparator; }

IFtpFileSystem::Status CFtpLocalFileSystem::Query(const std::string& path, Entry& entry) {
  return plat::ftpfs::Query(path, entry);
}

IFtpFileSystem::Status CFtpLocalFileSystem::ListFolder(const std::string& path, std::vector<Entry>& entries) {
  return plat::ftpfs::ListFolder(path, entries);
}

IFtpFileSystem::Status CFtpLocalFileSystem::MakeFolder(const std::string& path) {
  return plat::ftpfs::MakeFolder(path);
}

IFtpFileSystem::Status CFtpLocalFileSystem::RemoveFolder(const std::string& path) {
  return plat::ftpfs::RemoveFolder(path);
}

IFtpFileSystem::Status CFtpLocalFileSystem::RemoveFile(const std::string& path) {
  return plat::ftpfs::RemoveFile(path);
}

IFtpFileSystem::Status CFtpLocalFileSystem::Rename(const std::string& from, const std::string& to) {
  return plat::ftpfs::Rename(from, to);
}

bool CFtpLocalFileSystem::FreeSpace(const std::string& path, uint64_t& bytes) {
  return plat::ftpfs::FreeSpace(path, bytes);
}

IFtpFileSystem::Status CFtpLocalFileSystem::OpenRead(const std::string& path, uint64_t offset,
                                                     std::unique_ptr<IFtpFile>& file) {
  auto f = std::make_unique<CLocalFile>();
  Status s = f->m_file.OpenRead(path, offset);
  // On failure `file` keeps what it held, and the unused CLocalFile is freed on return.
  if (s == Status::kOk) file = std::move(f);
  return s;
}

IFtpFileSystem::Status CFtpLocalFileSystem::OpenWrite(const std::string& path, WriteMode mode, uint64_t offset,
                                                      std::unique_ptr<IFtpFile>& file) {
  auto f = std::make_unique<CLocalFile>();
  Status s = f->m_file.OpenWrite(path, mode, offset);
  // Ownership passes only with kOk here too, so the caller must test the status before using
  // `file`.
  if (s == Status::kOk) file = std::move(f);
  return s;
}

}  // namespace ftp

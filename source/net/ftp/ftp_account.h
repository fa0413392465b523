// Accounts of the FTP receiver: name, password, home folder, how many clients may be logged in with
// it at once, and what they may do.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/ftp/ftp_upload_rule.h"

namespace ftp {

// Rights bits of an account.
enum FtpRights : unsigned {
  kFtpRightRead = 1,           // RETR
  kFtpRightStore = 2,          // STOR, APPE, STOU
  kFtpRightDeleteRename = 4,   // DELE, RNFR/RNTO
  kFtpRightList = 8,           // LIST, NLST, STAT of a path, SIZE, MDTM
  kFtpRightMakeFolder = 16,    // MKD
  kFtpRightRemoveFolder = 32,  // RMD
  kFtpRightAll = 63,
};

constexpr size_t kMaxAccountName = 16;
constexpr size_t kMaxAccountPassword = 16;
constexpr size_t kMaxHomeFolder = 260;

class CFtpAccount {
 public:
  CFtpAccount(const std::string& name, const std::string& password, const std::string& home);
  CFtpAccount(const CFtpAccount&) = delete;
  CFtpAccount& operator=(const CFtpAccount&) = delete;

  const std::string& GetName() const { return m_strName; }
  // The home folder as given (host text), and as the receiver uses it (UTF-8).
  const std::string& GetHomeFolder() const { return m_strHome; }
  const std::string& GetHomeUtf8() const { return m_strHomeUtf8; }

  // At most this many clients logged in at once with this account; 0 means no limit of its own.
  void SetMaxNumberOfClient(unsigned count) { m_nMaxClients = count; }
  unsigned GetMaxNumberOfClient() const { return m_nMaxClients; }
  void SetPrivileges(unsigned rights) { m_nRights = rights & kFtpRightAll; }
  unsigned GetPrivileges() const { return m_nRights; }
  bool HasRight(unsigned right) const { return (m_nRights.load() & right) == right; }
  // What the account may upload (FtpUploadRule); applies to the next command of its clients.
  void SetUploadRule(const FtpUploadRule& rule);
  FtpUploadRule GetUploadRule() const;

  unsigned GetLoggedInCount() const { return m_nLoggedIn; }
  bool IsDeleted() const { return m_bDeleted; }

  // Compares in time independent of where the texts differ.
  bool CheckPassword(const std::string& password) const;

 private:
  friend class CFtpAccountList;
  std::string m_strName;
  std::string m_strPassword;
  std::string m_strHome;
  std::string m_strHomeUtf8;
  mutable std::mutex m_ruleLock;
  FtpUploadRule m_rule;
  std::atomic<unsigned> m_nMaxClients{0};
  std::atomic<unsigned> m_nRights{0};
  std::atomic<unsigned> m_nLoggedIn{0};
  std::atomic<bool> m_bDeleted{false};
};

enum class FtpLoginResult { kOk, kBadCredentials, kTooManyLogins };

// The accounts of one server. Thread-safe; accounts stay alive while a client uses them, even after
// they were deleted from the list.
class CFtpAccountList {
 public:
  // Adds an account; nullptr when the name is taken or a text is empty or too long, or the home
  // folder does not exist.
  CFtpAccount* Add(const std::string& name, const std::string& password, const std::string& home);
  CFtpAccount* Find(const std::string& name) const;
  // Removes the account from the list; false when it is not in it.
  bool Remove(const CFtpAccount* account);
  void RemoveAll();

  // Checks the credentials and takes one of the account's logins; Logout gives it back.
  FtpLoginResult Login(const std::string& name, const std::string& password, std::shared_ptr<CFtpAccount>& account);
  static void Logout(const std::shared_ptr<CFtpAccount>& account);

 private:
  mutable std::mutex m_lock;
  std::vector<std::shared_ptr<CFtpAccount>> m_accounts;
};

}  // namespace ftp

#include "net/ftp/ftp_account.h"

#include <algorithm>

#include "platform/ftp_files.h"

namespace ftp {
namespace {

bool IsPrintableText(const std::string& text) {
  for (char ch : text) {
    unsigned char u = static_cast<unsigned char>(ch);
    if (u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

// The home folder without trailing separators (a root such as "/" or "C:\" keeps its own).
std::string TrimHome(std::string home) {
  // "/srv/ftp//" becomes "/srv/ftp"; the size test keeps a lone "/", and the drive test keeps the
  // separator of a three-character root.
  while (home.size() > 1 && (home.back() == '/' || home.back() == '\\')) {
    if (home.size() == 3 && home[1] == ':') break;
    home.pop_back();
  }
  return home;
}

}  // namespace

CFtpAccount::CFtpAccount(const std::string& name, const std::string& password, const std::string& home)
    : m_strName(name), m_strPassword(password), m_strHome(home), m_strHomeUtf8(TrimHome(plat::ftpfs::NarrowToUtf8(home))) {}

bool CFtpAccount::CheckPassword(const std::string& password) const {
  // Every byte of the longer text is looked at, whatever differs first.
  size_t n = std::max(password.size(), m_strPassword.size());
  // The length difference counts from the start. The loop pads the shorter text with zeros, so
  // without this a text with a trailing zero byte would equal the one without it.
  unsigned diff = password.size() == m_strPassword.size() ? 0u : 1u;
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = i < password.size() ? static_cast<unsigned char>(password[i]) : 0;
    unsigned char b = i < m_strPassword.size() ? static_cast<unsigned char>(m_strPassword[i]) : 0;
    diff |= static_cast<unsigned>(a ^ b);
  }
  return diff == 0;
}

void CFtpAccount::SetUploadRule(const FtpUploadRule& rule) {
  std::lock_guard<std::mutex> lock(m_ruleLock);
  m_rule = rule;
}

FtpUploadRule CFtpAccount::GetUploadRule() const {
  std::lock_guard<std::mutex> lock(m_ruleLock);
  return m_rule;
}

CFtpAccount* CFtpAccountList::Add(const std::string& name, const std::string& password, const std::string& home) {
  if (name.empty() || name.size() > kMaxAccountName || !IsPrintableText(name) || name.find(' ') != std::string::npos) {
    return nullptr;
  }
  if (password.empty() || password.size() > kMaxAccountPassword || !IsPrintableText(password)) return nullptr;
  if (home.empty() || home.size() > kMaxHomeFolder || !IsPrintableText(home)) return nullptr;
  auto account = std::make_shared<CFtpAccount>(name, password, home);
  // The folder is looked up before the lock is taken, so a slow disk does not hold up logins.
  if (account->GetHomeUtf8().empty() || !plat::ftpfs::IsFolder(account->GetHomeUtf8())) return nullptr;
  std::lock_guard<std::mutex> lock(m_lock);
  // Names are compared byte for byte, so "Bob" and "bob" are two accounts. Test and insertion
  // share one lock, so two calls cannot both add the same name.
  for (const auto& a : m_accounts) {
    if (a->GetName() == name) return nullptr;
  }
  m_accounts.push_back(account);
  return account.get();
}

CFtpAccount* CFtpAccountList::Find(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_lock);
  for (const auto& a : m_accounts) {
    if (a->GetName() == name) return a.get();
  }
  return nullptr;
}

// Matches by address, not by name; null matches nothing and gives false.
bool CFtpAccountList::Remove(const CFtpAccount* account) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = std::find_if(m_accounts.begin(), m_accounts.end(),
                         [account](const std::shared_ptr<CFtpAccount>& a) { return a.get() == account; });
  if (it == m_accounts.end()) return false;
  (*it)->m_bDeleted = true;
  m_accounts.erase(it);
  return true;
}

void CFtpAccountList::RemoveAll() {
  std::lock_guard<std::mutex> lock(m_lock);
  for (const auto& a : m_accounts) a->m_bDeleted = true;
  m_accounts.clear();
}

FtpLoginResult CFtpAccountList::Login(const std::string& name, const std::string& password,
                                      std::shared_ptr<CFtpAccount>& account) {
  std::lock_guard<std::mutex> lock(m_lock);
  std::shared_ptr<CFtpAccount> found;
  for (const auto& a : m_accounts) {
    if (a->GetName() == name) found = a;
  }
  // An unknown name and a wrong password give the same result, and the login limit is looked at
  // only after the password matched.
  if (!found || !found->CheckPassword(password)) return FtpLoginResult::kBadCredentials;
  unsigned limit = found->m_nMaxClients;
  // Check and increment happen under the list's lock, so two clients cannot both take the last
  // login. Lowering the limit later ends no login that is already counted.
  if (limit != 0 && found->m_nLoggedIn >= limit) return FtpLoginResult::kTooManyLogins;
  ++found->m_nLoggedIn;
  account = found;
  return FtpLoginResult::kOk;
}

// Each kOk from Login needs one Logout, or that login stays taken. A null account is ignored.
void CFtpAccountList::Logout(const std::shared_ptr<CFtpAccount>& account) {
  if (account && account->m_nLoggedIn > 0) --account->m_nLoggedIn;
}

}  // namespace ftp

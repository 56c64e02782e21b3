// MerchantSession: the one object through which the program talks to the
// shop platform for everything but goods: token exchange and refresh, the
// back-office session and logins, and the authorised categories. It holds no
// data; the program keeps one instance (merchant_session()).
//
// Tokens, secrets, the back-office password and cookies are never logged,
// shown or written anywhere but the shop store and "Config.ini".
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "foundation/text_helpers.h"
#include "runtime/forms.h"
#include "store/shop_store.h"

namespace lark {

// What one token request came to.
enum class TokenResult {
  Usable,         // the current shop holds the token the platform granted
  NoUsableToken,  // no answer, a refusal, or an answer without a usable token
  NoCode          // an exchange without an authorisation code
};

// The outcome of one token request.
struct TokenOutcome {
  TokenResult result = TokenResult::NoUsableToken;
  std::string message;   // the platform's reason, or a short text of ours
  bool refused = false;  // the platform answered and said no (as opposed to no answer at all)
  // Usable, from a refresh: what the shop store made of keeping the new
  // tokens (a failure told to the seller by the store); NotFound otherwise.
  ShopResult stored = ShopResult::NotFound;
};

// Where a back-office session stands.
enum class SessionState {
  Live,         // the cookie opens a session
  Ended,        // the back office answered without a session: a new login is needed
  Unreachable,  // no answer to go by (no connection, an error status): a login would change nothing
};

// The outcome of one back-office session check.
struct SessionCheck {
  SessionState state = SessionState::Ended;
  // Live: the session's account and shop ("" where the answer had none).
  std::string user_name, user_id, mall_id;
  // Unreachable: the status the back office answered (0 for none) and why,
  // in the seller's words ("服务器返回 502", "等待应答超时" ...).
  int status = 0;
  std::string cause;

  bool live() const { return state == SessionState::Live; }
  // What a seller is told of an Unreachable check.
  std::string unreachable_text() const;
};

class MerchantSession {
 public:
  // ---- tokens
  // Mode 0 exchanges OAuthCode (taken: a code is sent once, answered or
  // not), mode 1 refreshes RefreshToken; NoCode only in mode 0. The
  // current shop changes only on a usable answer, and a refresh whose shop
  // was switched away meanwhile changes nothing. A code of another shop than
  // the current one makes that shop current with nothing of the old one. In mode 0 the message is
  // "api code为空，请重新获取授权" unless the platform gave a reason.
  TokenResult fetch_token(int mode, std::string& message);
  TokenOutcome request_token(int mode);
  // Mode 0 with a code the caller captured itself (OAuthCode is not read).
  TokenOutcome exchange_code(const std::string& code);

  // ---- back office
  // What the current shop's back-office cookie came to; sets
  // BackOfficeUserId ("" when no answer had an id).
  SessionCheck check_session();

  // What one login came to.
  enum class LoginState {
    LoggedIn,
    MissingInput,    // an account, password (or captcha) left blank; nothing was sent
    NoCaptchaToken,  // no captcha was fetched to send the code with; nothing was sent
    SmsCodeAsked,    // the back office asks for an SMS verification code first
    Refused,         // the back office answered and said no
    Unreachable,     // no answer to go by (no connection, a gateway's 502 ...)
  };
  // The outcome of one login: the account read from the answer, and in
  // `message` the reason in the seller's words ("登录成功" when logged in).
  struct LoginResult {
    LoginState state = LoginState::Refused;
    std::string mall_id, nickname, mobile, user_name, user_id, pass_id, answer, message;

    bool logged_in() const { return state == LoginState::LoggedIn; }
  };
  // The back office's form login (NoCaptchaToken when no captcha was fetched).
  LoginResult back_office_login(std::string_view user_name, std::string_view password,
                                std::string_view captcha, std::string_view sms_code, std::string_view cookie);
  // The chat client's login (never NoCaptchaToken).
  LoginResult chat_login(std::string_view user_name, std::string_view password, std::string_view cookie);
  LoginResult chat_login_2(std::string_view user_name, std::string_view password, std::string_view cookie) {
    return chat_login(user_name, password, cookie);
  }
  // The captcha picture; its token goes to `token`.
  std::string fetch_captcha(std::string& token);
  // What asking for a login's SMS code came to.
  enum class SmsCodeState {
    Sent,         // the back office said it sent the code
    Refused,      // the back office answered and said no (too often, an unknown account ...)
    Unreachable,  // no answer to go by (no connection, a gateway's 502 ...)
  };
  // The outcome of one request: the back office's own error code (0 where
  // it gave none) and `message`, its reason, or when Unreachable why no
  // answer came (the status, or the transfer's cause).
  struct SmsCodeResult {
    SmsCodeState state = SmsCodeState::Refused;
    long long error_code = 0;
    std::string message;
  };
  SmsCodeResult request_login_sms_code(std::string_view account);

  // ---- categories
  struct Categories {
    // The number of lines, or 0 when a request failed, nothing was found or
    // the job was stopped; the combo box gets the list only when not 0.
    int found = 0;
    // Why a request's answer was of no use; "" when every answer came and
    // was the list.
    std::string failure;
  };
  // The normal refresh: walks the authorised category tree into `lines`
  // (appended) and `file_path` (CR LF lines), showing each line in `log`.
  Categories fetch_categories(TextArray& lines, int& count, rt::Combo combo, rt::EditBox log,
                              std::string_view file_path);
  // The fast refresh: the vendor's ready-made list, the same way.
  Categories download_categories(TextArray& lines, int& count, rt::Combo combo, rt::EditBox log,
                                 std::string_view file_path);
  // 1 when the shop's categories file held a line and the combo box was
  // filled from it (item `index` selected), else 0 and the box untouched.
  int load_categories_file(TextArray& lines, int& count, rt::Combo combo, int index);

  // ---- freight templates and countries
  struct FreightTemplates {
    bool found = false;  // a line was made
    // Without `fill`: the first template's id and name ("" when none).
    std::string first_id, first_name;
    // Why the answer was none to read templates from; "" when it was the list.
    std::string failure;
  };
  // The shop's first page of freight templates as "<name>|<id>|<position>"
  // lines, added to `lines`. The box is emptied first; with `fill` it gets
  // every line with item 0 selected, without it only the first template is
  // taken.
  FreightTemplates load_freight_templates(TextArray& lines, int& count, rt::Combo combo, bool fill);
  // Fills the box with the fixed country list (item data: the country id),
  // selects item 0 and returns the number of countries.
  int load_country_list(rt::Combo combo);

 private:
  TokenOutcome token_request(int mode, const std::string& code);
};

// The program's instance, created and released with the global objects;
// a fresh one when the program has none (tests, early start-up).
std::shared_ptr<MerchantSession> merchant_session();
void set_merchant_session(std::shared_ptr<MerchantSession> session);

// True for a non-empty text of ASCII digits only (shop and owner ids).
bool all_digits(std::string_view text);

// Standard base64 (with or without padding); characters outside the alphabet are skipped.
std::string decode_base64_text(std::string_view text);

// "<program folder>/categories/categories_<working shop id>.txt", or "" when
// the working shop id is not all digits.
std::string categories_file_path();

// Reads a whole text file split at CR LF into `lines` (emptied first).
void read_lines_file(std::string_view path, TextArray& lines, int& count);

// Fills a combo box with lines in batches (each batch one queued step, so a
// long list still shows progress) and selects item 0.
void fill_category_combo(rt::Combo combo, const TextArray& lines);

}  // namespace lark

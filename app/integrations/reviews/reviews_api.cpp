/*
 * Turns typed phone numbers into canonical digits and the server's JSON answers into typed
 * results. The token from send_code goes into confirm_code together with the code, and the access
 * token that yields identifies the session for get_feedbacks. Each of these calls runs its request
 * and the reading of its answer inside converted(), so a client error, a JSON exception and a
 * failed check leave as the same error type.
 */
#include "app/integrations/reviews/reviews_api.h"

#include "app/integrations/reviews/wb_session.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>

namespace velkano::reviews {

namespace {

// Takes the two digits that follow 375, or 80 in the domestic form.
bool belarus_operator(const QString& two) {
  return two == QLatin1String("25") || two == QLatin1String("29") || two == QLatin1String("33") ||
         two == QLatin1String("44");
}

// Runs one call and converts every failure into a WBReviewsApiError.
template <typename F>
auto converted(F&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const WBReviewsApiError&) {
    // Must come before the std::exception handler, which would also match this type and rebuild it
    // without its status and code.
    throw;
  } catch (const backend::BackendApiError& error) {
    throw WBReviewsApiError(error);
  } catch (const std::exception& error) {
    throw WBReviewsApiError(QString::fromUtf8(error.what()));
  } catch (...) {
    throw WBReviewsApiError(QStringLiteral("Неизвестная ошибка"));
  }
}

// The text form of a scalar answer field; empty for absent, null, objects and lists.
QString text_of(const Json& answer, const char* key) {
  if (!answer.is_object()) return {};
  const auto it = answer.find(key);
  if (it == answer.end()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  // Unsigned first: is_number_integer() holds for unsigned numbers too.
  if (it->is_number_unsigned()) return QString::number(it->get<unsigned long long>());
  if (it->is_number_integer()) return QString::number(it->get<long long>());
  // 17 significant digits let a double survive the trip through text; a whole value such as 5.0
  // gives "5".
  if (it->is_number_float()) return QString::number(it->get<double>(), 'g', 17);
  if (it->is_boolean()) return it->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  return {};
}

const char kBadAnswer[] = "Сервер вернул повреждённый ответ";

// The longest code the code field takes: a length beyond it is no answer of ours.
constexpr int kMaxCodeLength = 64;

// "code_length": a whole number or its text; absent, empty or 0 mean the usual 4. The value is
// checked in the type it came in before it becomes an int: a number like 1e300 or 2^64-1 has no
// int form at all.
int code_length_of(const Json& answer) {
  // The caller has already made sure that the answer is an object.
  const auto it = answer.find("code_length");
  if (it == answer.end() || it->is_null()) return 4;
  const auto refused = [] { return WBReviewsApiError(QString::fromUtf8(kBadAnswer)); };
  int value = 0;
  if (it->is_number_unsigned()) {
    const auto n = it->get<std::uint64_t>();
    if (n > kMaxCodeLength) throw refused();
    value = static_cast<int>(n);
  } else if (it->is_number_integer()) {
    const auto n = it->get<std::int64_t>();
    if (n < 0 || n > kMaxCodeLength) throw refused();
    value = static_cast<int>(n);
  } else if (it->is_number_float()) {
    const double d = it->get<double>();
    // The negated range test also refuses NaN, and it runs before the cast because converting an
    // out-of-range double to int is undefined. 6.0 is taken, 6.5 refused.
    if (!(d >= 0.0 && d <= kMaxCodeLength) || d != std::floor(d)) throw refused();
    value = static_cast<int>(d);
  } else if (it->is_string()) {
    const QString text = QString::fromStdString(it->get<std::string>()).trimmed();
    if (text.isEmpty()) return 4;
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);  // refuses what does not fit
    if (!ok || n < 0 || n > kMaxCodeLength) throw refused();
    value = static_cast<int>(n);
  } else {
    throw refused();
  }
  return value == 0 ? 4 : value;
}

}  // namespace

WBReviewsApi::WBReviewsApi() : client_() {}
WBReviewsApi::WBReviewsApi(backend::BackendClient client) : client_(std::move(client)) {}

QString WBReviewsApi::normalize_phone(const QString& value) {
  QString digits;
  for (const QChar c : value) {
    // Drops the plus sign, spaces, brackets and dashes, as well as digits of other scripts.
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
  }
  if (digits.size() == 9 && belarus_operator(digits.left(2))) {
    // A national Belarusian number: 291234567 becomes 375291234567.
    digits.prepend(QLatin1String("375"));
  } else if (digits.size() == 10) {
    // 9991234567 becomes 79991234567. The prefix alone does not make a number valid: 4951234567
    // becomes 74951234567 and fails the check below.
    digits.prepend(QLatin1Char('7'));
  } else if (digits.size() == 11 && digits.startsWith(QLatin1String("80")) && belarus_operator(digits.mid(2, 2))) {
    // 80291234567 becomes 375291234567. This case has to precede the next one, which would turn
    // the leading 8 into 7 and so get the number refused.
    digits = QLatin1String("375") + digits.mid(2);
  } else if (digits.size() == 11 && (digits[0] == QLatin1Char('7') || digits[0] == QLatin1Char('8'))) {
    digits[0] = QLatin1Char('7');
  }
  const bool russia_or_kazakhstan = digits.size() == 11 && digits[0] == QLatin1Char('7') &&
                                    (digits[1] == QLatin1Char('7') || digits[1] == QLatin1Char('9'));
  const bool belarus =
      digits.size() == 12 && digits.startsWith(QLatin1String("375")) && belarus_operator(digits.mid(3, 2));
  if (!russia_or_kazakhstan && !belarus) throw WBReviewsApiError(QString::fromUtf8(PHONE_FORMAT_MESSAGE));
  return digits;
}

SentCode WBReviewsApi::send_code(const QString& phone, bool resend) const {
  // Runs before the request, so a malformed phone throws without anything being sent.
  const QString digits = normalize_phone(phone);
  return converted([&] {
    const Json answer = client_.reviews_send_code(digits, resend);
    if (!answer.is_object()) throw WBReviewsApiError(QString::fromUtf8(kBadAnswer));
    SentCode sent;
    sent.token = text_of(answer, "token");
    if (sent.token.isEmpty()) throw WBReviewsApiError(QString::fromUtf8(NO_CHALLENGE_MESSAGE));
    const QString echoed = text_of(answer, "phone");
    sent.phone = echoed.isEmpty() ? digits : echoed;
    // A malformed length fails the whole call even though a token arrived; an absent one does not.
    sent.code_length = code_length_of(answer);
    return sent;
  });
}

ConfirmedSession WBReviewsApi::confirm_code(const QString& challenge_token, const QString& code) const {
  return converted([&] {
    const Json answer = client_.reviews_confirm_code(challenge_token, code);
    if (!answer.is_object()) throw WBReviewsApiError(QString::fromUtf8(kBadAnswer));
    ConfirmedSession session;
    session.access_token = text_of(answer, "access_token");
    // An object without a usable access token counts as a refused code, while a missing refresh
    // token is accepted and stays empty.
    if (session.access_token.isEmpty()) throw WBReviewsApiError(QString::fromUtf8(CODE_REFUSED_MESSAGE));
    session.refresh_token = text_of(answer, "refresh_token");
    return session;
  });
}

FeedbackList WBReviewsApi::get_feedbacks(const QString& session_id) const {
  return converted([&] {
    Json answer = client_.reviews_list(session_id);
    FeedbackList list;
    // An answer of another shape gives an empty list here, not an error as in the other two calls.
    if (!answer.is_object()) return list;
    const auto it = answer.find("feedbacks");
    if (it == answer.end() || !it->is_array()) return list;
    const std::size_t n = std::min(it->size(), MAX_FEEDBACKS);
    list.reserve(n);
    // The answer is local and not const, so its elements can be moved out instead of deep-copied.
    for (std::size_t i = 0; i < n; ++i) list.push_back(std::move((*it)[i]));
    return list;
  });
}

QString wb_failure_message(const std::exception_ptr& error) {
  // Rethrowing a null exception_ptr is undefined, so it is answered first.
  if (!error) return QString();
  try {
    // Rethrowing is the way to get the concrete type back; the specific handlers stand before the
    // general one.
    std::rethrow_exception(error);
  } catch (const WBReviewsApiError& e) {
    return e.message();
  } catch (const WBSessionError& e) {
    return e.message();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QString();
  }
}

}  // namespace velkano::reviews

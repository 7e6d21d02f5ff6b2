// Module System.OsPath.Quote, and the literals osp and pstr (Note [Path literals]).
#include "System/OsPath/Quote.hpp"

#include "Control/Monad/Catch/Quote.hpp"
#include "Kiv/Internal/Base.hpp"
#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/Record.hpp"
#include "Kiv/Internal/ShortByteString.hpp"
#include "Kiv/Internal/Show.hpp"
#include "System/OsPath.hpp"
#include "System/OsPath/Strings.hpp"
#include "System/OsPath/Windows/Internal.hpp"
#include "kiv/values.hpp"

namespace System::OsPath::Quote {

using rts::Ref;

// Field indices follow the order of the KIV_STATIC_RECORD arguments below: expression, pattern,
// type and declaration quoter.
KIV_SELECTOR(quoteExp, 0);
KIV_SELECTOR(quotePat, 1);
KIV_SELECTOR(quoteType, 2);
KIV_SELECTOR(quoteDec, 3);

namespace {

namespace CQ = ::Control::Monad::Catch::Quote;
namespace SBS = ::Kiv::Internal::ShortByteString;
namespace Enc = ::Kiv::Internal::IO::Encoding;
namespace Str = ::System::OsPath::Strings;

// Same prefix as the static_assert message in Literal.hpp, so a refused literal reads alike
// whether the C++ compiler or a quoter refuses it.
constexpr char kNotValid[] = "filepath not valid: ";

// Wraps the message as a QFailure, the failing branch of the compile-time computation the quoters
// return.
Ref fail(const std::string& message) { return CQ::QFailure(kiv::make_string(message)); }

// Ignores the text: a literal used as a type fails whatever it says.
Ref not_a_type(Ref) {
  return fail("illegal QuasiQuote (allowed as expression or pattern only, used as a type)");
}
Ref not_a_declaration(Ref) {
  return fail("illegal QuasiQuote (allowed as expression or pattern only, used as a declaration)");
}

/// The text encoded strictly (UTF-16LE for a Windows path, else UTF-8), or a QFailure of the
/// encoding failure's text (in `failure`).
template <bool Wide>
bool encode(Ref text, Ref& path, Ref& failure) {
  // Forcing the Either here lets the tag test below see Left or Right; Wide picks UTF-16LE units,
  // otherwise UTF-8 bytes.
  Ref e = rts::eval(Wide ? Str::windowsEncodeWith(Enc::utf16le, text)
                         : Str::posixEncodeWith(Enc::utf8, text));
  // The Left holds an EncodingError, rendered as its description plus the offset, for example
  // "cannot encode character U+D800 with UTF-8 at offset 2".
  if (e.tag() == ::Kiv::Internal::Base::Left_con) {
    failure = CQ::QFailure(Str::showEncodingException(::Kiv::Internal::Base::Left_field<0>(e)));
    return false;
  }
  path = ::Kiv::Internal::Base::Right_field<0>(e);
  return true;
}

/// The text of a POSIX path: the short byte string's textual form.
std::string posix_shown(Ref path) { return SBS::show_bytes(SBS::bytes_of(path)); }

/// The text of a Windows path: its units read as characters, shown as a string.
std::string windows_shown(Ref path) {
  std::string_view b = SBS::bytes_of(path);
  std::u32string chars;
  // Reads two bytes per unit, low byte first: 0x43 0x00 gives U+0043; a trailing odd byte is never
  // read because of the i + 1 bound.
  for (size_t i = 0; i + 1 < b.size(); i += 2)
    chars.push_back(char32_t(uint8_t(b[i]) | uint8_t(b[i + 1]) << 8));
  // showLitString escapes the characters and appends the closing quote, so only the opening quote
  // is added here.
  Ref closing = kiv::make_string("\"");
  Ref shown = ::Kiv::Internal::Show::showLitString(kiv::make_string(chars), closing);
  return "\"" + kiv::to_string(shown);
}

bool posix_rule(Ref path) {
  std::string_view b = SBS::bytes_of(path);
  // The same test as posix_valid in Literal.hpp: at least one byte and no NUL byte.
  return !b.empty() && b.find('\0') == std::string_view::npos;
}
bool native_rule(Ref path) { return kiv::to_bool(::System::OsPath::isValid(path)); }
bool windows_rule(Ref path) {
  return kiv::to_bool(::System::OsPath::Windows::Internal::isValid(path));
}

/// Steps 1 and 2 of a quoter: the checked path, or false with the QFailure in `failure`.
template <bool Wide, bool (*Valid)(Ref)>
bool checked(Ref text, Ref& path, Ref& failure) {
  // An encoding failure returns before Valid runs, so the validity rule only sees text that
  // encoded.
  if (!encode<Wide>(text, path, failure)) return false;
  if (Valid(path)) return true;
  // The shown form matches the encoding: a Windows path is shown as characters, a POSIX path as
  // bytes.
  failure = fail(kNotValid + (Wide ? windows_shown(path) : posix_shown(path)));
  return false;
}

template <bool Wide, bool (*Valid)(Ref)>
Ref expression(Ref text) {
  Ref path, failure;
  // The expression quoter's value is the encoded path itself.
  return checked<Wide, Valid>(text, path, failure) ? CQ::QValue(path) : failure;
}

template <bool Wide, bool (*Valid)(Ref)>
Ref pattern(Ref text) {
  Ref path, failure;
  if (!checked<Wide, Valid>(text, path, failure)) return failure;
  // The pattern quoter yields (==) partially applied to path, so a scrutinee matches when
  // comparing it to path gives True.
  return CQ::QValue(rts::apply(SBS::Eq_ShortByteString_op_eq_eq_closure, path));
}

// The quoters of each literal.
Ref osp_exp(Ref text) { return expression<false, &native_rule>(text); }
// osp uses UTF-8 bytes with the native isValid, because the native kind on this build is POSIX.
Ref osp_pat(Ref text) { return pattern<false, &native_rule>(text); }
Ref posix_exp(Ref text) { return expression<false, &posix_rule>(text); }
Ref posix_pat(Ref text) { return pattern<false, &posix_rule>(text); }
Ref windows_exp(Ref text) { return expression<true, &windows_rule>(text); }
Ref windows_pat(Ref text) { return pattern<true, &windows_rule>(text); }

}  // namespace

}  // namespace System::OsPath::Quote

namespace System::OsPath::Internal {
namespace OsPathQuote = ::System::OsPath::Quote;
// The four fields in quoteExp, quotePat, quoteType, quoteDec order; the type and declaration
// quoters are shared by every record.
KIV_STATIC_RECORD(osp, OsPathQuote::QuasiQuoter, 4, KIV_F(OsPathQuote::osp_exp),
                  KIV_F(OsPathQuote::osp_pat), KIV_F(OsPathQuote::not_a_type),
                  KIV_F(OsPathQuote::not_a_declaration));
}  // namespace System::OsPath::Internal

namespace System::OsPath::Posix {
namespace OsPathQuote = ::System::OsPath::Quote;
KIV_STATIC_RECORD(pstr, OsPathQuote::QuasiQuoter, 4, KIV_F(OsPathQuote::posix_exp),
                  KIV_F(OsPathQuote::posix_pat), KIV_F(OsPathQuote::not_a_type),
                  KIV_F(OsPathQuote::not_a_declaration));
}  // namespace System::OsPath::Posix

namespace System::OsPath::Windows {
namespace OsPathQuote = ::System::OsPath::Quote;
KIV_STATIC_RECORD(pstr, OsPathQuote::QuasiQuoter, 4, KIV_F(OsPathQuote::windows_exp),
                  KIV_F(OsPathQuote::windows_pat), KIV_F(OsPathQuote::not_a_type),
                  KIV_F(OsPathQuote::not_a_declaration));
}  // namespace System::OsPath::Windows

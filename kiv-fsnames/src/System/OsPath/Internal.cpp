// Module System.OsPath.Internal.
#include "System/OsPath/Internal.hpp"

#include "Kiv/Internal/Exception.hpp"
#include "Kiv/Internal/IO/Encoding.hpp"
#include "Kiv/Internal/Stack.hpp"

namespace System::OsPath::Internal {

using rts::Ref;

namespace {
// The call-site entry that unsafeEncodeUtf pushes when encoding fails: its label, package, module,
// file and source span.
KIV_CALL_SITE(unsafeEncodeUtfSite, "unsafeEncodeUtf", "kiv-fsnames", "System.OsPath.Internal",
              "libraries/kiv-fsnames/System/OsPath/Internal", 56, 19, 56, 37);
}  // namespace

// The site's name and location, exposed as the references the header declares.
constinit const Ref unsafeEncodeUtfSiteName = unsafeEncodeUtfSite_name;
constinit const Ref unsafeEncodeUtfSiteLoc = unsafeEncodeUtfSite_loc;

Ref decodeFS(Ref p, rts::World w) { return Strings::posixDecodeFS(p, w); }
constinit const Ref decodeFS_closure = RTS_FUN(decodeFS);

// Forces the strict UTF-8 encoding. A Right result carries the encoded path, and its field is
// returned as it is.
Ref unsafeEncodeUtf(Ref cs, Ref s) {
  Ref r = rts::eval(Strings::posixEncodeWith(::Kiv::Internal::IO::Encoding::utf8, s));
  if (r.tag() == ::Kiv::Internal::Base::Right_con) return ::Kiv::Internal::Base::Right_field<0>(r);
  // On Left, the site entry is pushed onto the caller's stack cs, and error is raised with the
  // encoding failure shown as text.
  Ref stack =
      ::Kiv::Internal::Stack::push_site(unsafeEncodeUtfSite_name, unsafeEncodeUtfSite_loc, cs);
  return ::Kiv::Internal::Exception::error(
      stack, Strings::showEncodingException(::Kiv::Internal::Base::Left_field<0>(r)));
}
constinit const Ref unsafeEncodeUtf_closure = RTS_FUN(unsafeEncodeUtf);

}  // namespace System::OsPath::Internal

// A signed request that declares its own signing method. As is, it builds;
// each MISDECLARED case declares the member so that it cannot be used, and
// the build must stop instead of signing with the default method.

#include <string>

#include "Fetchwell/HTTPRequestable.hpp"
#include "Kerrow/DemoRequestable.hpp"

namespace {

struct SignedReport : fetchwell::DataGetRequestable,
                      kerrow::DemoRequestable<SignedReport>,
                      kerrow::HalberdAuthenticatable {
    static constexpr const char* path = "/api/report";
#if MISDECLARED == 1
    std::string httpMethodForHMAC() {
        return "REPORT";
    }  // not const
#elif MISDECLARED == 2
    std::string httpMethodForHMAC(int) const {
        return "REPORT";
    }  // takes an argument
#elif MISDECLARED == 3
private:
    std::string httpMethodForHMAC() const {
        return "REPORT";
    }  // private

public:
#else
    std::string httpMethodForHMAC() const {
        return "REPORT";
    }
#endif
};

}  // namespace

std::string signedMethodOfReport() {
    return kerrow::httpMethodForHMAC(SignedReport{});
}

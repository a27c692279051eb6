/*
 * Measures the distance in metres between two points given in degrees. It tries an iterative
 * formula on the ellipsoid first, and uses a sphere of mean radius when the iteration does not
 * settle, as can happen for nearly opposite points. The helpers keep no state.
 */
#include "Orbis/Location/GeoLocation.hpp"

#include <cmath>
#include <numbers>
#include <optional>

namespace orbis {
namespace {

constexpr double radiansPerDegree = std::numbers::pi / 180.0;
// WGS-84.
constexpr double semiMajorAxis = 6378137.0;
constexpr double flattening = 1.0 / 298.257223563;
// About 6356752.3 metres, some 21 kilometres less than the semi-major axis.
constexpr double semiMinorAxis = semiMajorAxis * (1.0 - flattening);
constexpr double meanRadius = 6371008.8;

// Vincenty's inverse formula; none when the iteration does not settle.
std::optional<double> ellipsoidDistance(double lat1, double lon1, double lat2, double lon2) {
    const double L = (lon2 - lon1) * radiansPerDegree;
    const double U1 = std::atan((1 - flattening) * std::tan(lat1 * radiansPerDegree));
    const double U2 = std::atan((1 - flattening) * std::tan(lat2 * radiansPerDegree));
    const double sinU1 = std::sin(U1), cosU1 = std::cos(U1);
    const double sinU2 = std::sin(U2), cosU2 = std::cos(U2);

    // Starts from the plain longitude difference and is corrected in each round for the
    // flattening.
    double lambda = L;
    for (int iteration = 0; iteration < 200; ++iteration) {
        const double sinLambda = std::sin(lambda), cosLambda = std::cos(lambda);
        const double sinSigma = std::hypot(cosU2 * sinLambda, cosU1 * sinU2 - sinU1 * cosU2 * cosLambda);
        // This also protects the division by sinSigma below.
        if (sinSigma == 0) return 0.0;  // coincident points
        const double cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosLambda;
        // With both sine and cosine, atan2 gives the right angle beyond 90 degrees, where an
        // arcsine would fold it back.
        const double sigma = std::atan2(sinSigma, cosSigma);
        const double sinAlpha = cosU1 * cosU2 * sinLambda / sinSigma;
        const double cosSqAlpha = 1 - sinAlpha * sinAlpha;
        // On the equator cosSqAlpha is 0 and the term drops out.
        const double cos2SigmaM = cosSqAlpha != 0 ? cosSigma - 2 * sinU1 * sinU2 / cosSqAlpha : 0.0;
        const double C = flattening / 16 * cosSqAlpha * (4 + flattening * (4 - 3 * cosSqAlpha));
        const double previous = lambda;
        lambda = L + (1 - C) * flattening * sinAlpha *
                         (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)));
        // At the earth's radius 1e-12 radians is under a hundredth of a millimetre. For one degree
        // along the equator uSq and B are 0 and A is 1, which gives about 111319.49 metres.
        if (std::fabs(lambda - previous) < 1e-12) {
            const double uSq = cosSqAlpha * (semiMajorAxis * semiMajorAxis - semiMinorAxis * semiMinorAxis) /
                               (semiMinorAxis * semiMinorAxis);
            const double A = 1 + uSq / 16384 * (4096 + uSq * (-768 + uSq * (320 - 175 * uSq)));
            const double B = uSq / 1024 * (256 + uSq * (-128 + uSq * (74 - 47 * uSq)));
            const double deltaSigma = B * sinSigma *
                                      (cos2SigmaM + B / 4 *
                                                        (cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM) -
                                                         B / 6 * cos2SigmaM * (-3 + 4 * sinSigma * sinSigma) *
                                                             (-3 + 4 * cos2SigmaM * cos2SigmaM)));
            return semiMinorAxis * A * (sigma - deltaSigma);
        }
    }
    return std::nullopt;
}

double sphereDistance(double lat1, double lon1, double lat2, double lon2) {
    const double phi1 = lat1 * radiansPerDegree, phi2 = lat2 * radiansPerDegree;
    // The difference needs no wrapping at the date line: from 179 to -179 it is -358 degrees,
    // whose halved sine squared equals that of 2 degrees.
    const double dPhi = phi2 - phi1, dLambda = (lon2 - lon1) * radiansPerDegree;
    const double h = std::sin(dPhi / 2) * std::sin(dPhi / 2) +
                     std::cos(phi1) * std::cos(phi2) * std::sin(dLambda / 2) * std::sin(dLambda / 2);
    // Rounding can lift h just above 1 for opposite points, where the arcsine would give NaN; the
    // cap yields half the circumference, about 20015 km.
    return 2 * meanRadius * std::asin(std::sqrt(std::fmin(1.0, h)));
}

}  // namespace

double GeoLocation::distance(const GeoLocation& from) const {
    if (auto metres = ellipsoidDistance(latitude_, longitude_, from.latitude_, from.longitude_)) return *metres;
    return sphereDistance(latitude_, longitude_, from.latitude_, from.longitude_);
}

}  // namespace orbis

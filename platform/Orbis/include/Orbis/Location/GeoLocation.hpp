#pragma once
// A location on the earth: latitude and longitude in degrees (WGS-84).
//
// distance(from:) measures along the surface of the WGS-84 ellipsoid
// (Vincenty's inverse formula, accurate to well under a millimetre); for the
// few nearly antipodal pairs where that does not converge it falls back to the
// great-circle distance on a sphere of the earth's mean radius.
//
// A plain value; safe to copy and share between threads.

namespace orbis {

class GeoLocation {
public:
    GeoLocation(double latitude, double longitude) : latitude_(latitude), longitude_(longitude) {}

    double latitude() const { return latitude_; }
    double longitude() const { return longitude_; }

    // Metres between the two locations; 0 for the same coordinates.
    double distance(const GeoLocation& from) const;

    friend bool operator==(const GeoLocation&, const GeoLocation&) = default;

private:
    double latitude_ = 0;
    double longitude_ = 0;
};

}  // namespace orbis

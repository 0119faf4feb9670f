#ifndef OSTREL_MD_GEOMETRYOPTIMIZATION_H
#define OSTREL_MD_GEOMETRYOPTIMIZATION_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "geometry/Vec3D.h"

namespace ostrel {

class Driver;

// Energy minimisation over all Cartesian coordinates by L-BFGS (liblbfgs, More-Thuente line
// search), with a short progress table and the minimiser's final state in the log.
class GeometryOptimization {
public:
    // Optimiser settings, filled from the job file's "opt" block.
    class GeoOptArgs {
    public:
        GeoOptArgs();
        ~GeoOptArgs() {}
        void Set(const std::vector<std::string>& lines);

        int num_steps;   // iteration limit
        double epsilon;  // convergence threshold
    };

    // Energy (kcal/mol) of n points; writes dE/dx (kcal/mol/Angstrom) into the n gradients.
    typedef std::function<double(int n, const Vec3D* x, Vec3D* gradient)> EnergyFunction;

    // Text of every result code of the minimiser.
    static const std::map<int, std::string> LBFGSErrorInfo;

    GeometryOptimization() {}
    ~GeometryOptimization() {}

    // Minimises the bundle's potential from the first N points of coords (N the atom count of
    // the bundle's molecule) and writes the result there; returns the final energy.
    double Run(const GeoOptArgs& args, Driver& driver, std::vector<Vec3D>& coords) const;
    // The same for any energy function of the first n points of coords.
    double Minimize(const GeoOptArgs& args, const EnergyFunction& energy, int n,
                    std::vector<Vec3D>& coords) const;
    // The text of a result code.
    static std::string GetResultText(int code);
};

}  // namespace ostrel

#endif

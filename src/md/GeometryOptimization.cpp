#include "md/GeometryOptimization.h"

#include <lbfgs.h>
#include <limits>

#include "chem/Driver.h"
#include "sys/lmfprintf.h"
#include "sys/tinyfuns.h"

namespace ostrel {

const std::map<int, std::string> GeometryOptimization::LBFGSErrorInfo = {
    {LBFGS_SUCCESS, "Converged"},
    {LBFGS_STOP, "Stopped"},
    {LBFGS_ALREADY_MINIMIZED, "Already minimized"},
    {LBFGSERR_UNKNOWNERROR, "Unknown error"},
    {LBFGSERR_LOGICERROR, "Logic error"},
    {LBFGSERR_OUTOFMEMORY, "Insufficient memory"},
    {LBFGSERR_CANCELED, "Minimization process was canceled"},
    {LBFGSERR_INVALID_N, "Invalid number of variables"},
    {LBFGSERR_INVALID_N_SSE, "Invalid number of variables (for SSE)"},
    {LBFGSERR_INVALID_X_SSE, "Variables was not aligned to 16 (for SSE)"},
    {LBFGSERR_INVALID_EPSILON, "Invalid lbfgs_parameter_t::epsilon"},
    {LBFGSERR_INVALID_TESTPERIOD, "Invalid lbfgs_parameter_t::past"},
    {LBFGSERR_INVALID_DELTA, "Invalid lbfgs_parameter_t::delta"},
    {LBFGSERR_INVALID_LINESEARCH, "Invalid lbfgs_parameter_t::linesearch"},
    {LBFGSERR_INVALID_MINSTEP, "Invalid lbfgs_parameter_t::min_step"},
    {LBFGSERR_INVALID_MAXSTEP, "Invalid lbfgs_parameter_t::max_step"},
    {LBFGSERR_INVALID_FTOL, "Invalid lbfgs_parameter_t::ftol"},
    {LBFGSERR_INVALID_WOLFE, "Invalid lbfgs_parameter_t::wolfe"},
    {LBFGSERR_INVALID_GTOL, "Invalid lbfgs_parameter_t::gtol"},
    {LBFGSERR_INVALID_XTOL, "Invalid lbfgs_parameter_t::xtol"},
    {LBFGSERR_INVALID_MAXLINESEARCH, "Invalid lbfgs_parameter_t::max_linesearch"},
    {LBFGSERR_INVALID_ORTHANTWISE, "Invalid lbfgs_parameter_t::orthantwise_c"},
    {LBFGSERR_INVALID_ORTHANTWISE_START, "Invalid lbfgs_parameter_t::orthantwise_start"},
    {LBFGSERR_INVALID_ORTHANTWISE_END, "Invalid lbfgs_parameter_t::orthantwise_end"},
    {LBFGSERR_OUTOFINTERVAL, "The Line-search step went out of the interval of uncertainty"},
    {LBFGSERR_INCORRECT_TMINMAX, "The interval of uncertainty became too small"},
    {LBFGSERR_ROUNDING_ERROR,
     "No line-search step satisfies the sufficient decrease and curvature conditions"},
    {LBFGSERR_MINIMUMSTEP, "The line-search step became smaller than lbfgs_parameter_t::min_step"},
    {LBFGSERR_MAXIMUMSTEP, "The line-search step became larger than lbfgs_parameter_t::max_step"},
    {LBFGSERR_MAXIMUMLINESEARCH, "The line-search routine reaches the maximum number of evaluations"},
    {LBFGSERR_MAXIMUMITERATION, "The algorithm routine reaches the maximum number of iterations"},
    {LBFGSERR_WIDTHTOOSMALL,
     "Relative width of the interval of uncertainty is at most lbfgs_parameter_t::xtol"},
    {LBFGSERR_INVALIDPARAMETERS, "Negative line-search step"},
    {LBFGSERR_INCREASEGRADIENT,
     "The current search direction increases the objective function value"},
};

namespace {

// What the minimiser's callbacks see: the energy and work space for one evaluation.
struct Instance {
    const GeometryOptimization::EnergyFunction& energy;
    std::vector<Vec3D> points;
    std::vector<Vec3D> gradient;
};

lbfgsfloatval_t Evaluate(void* data, const lbfgsfloatval_t* x, lbfgsfloatval_t* g, const int n,
                         const lbfgsfloatval_t /*step*/)
{
    Instance& instance = *static_cast<Instance*>(data);
    const int num_points = n / 3;
    instance.points.resize(static_cast<std::size_t>(num_points));
    instance.gradient.assign(static_cast<std::size_t>(num_points), Vec3D());
    TransformXYZToVec3D(num_points, x, instance.points.data());
    const double energy = instance.energy(num_points, instance.points.data(), instance.gradient.data());
    TransformVec3DToXYZ(num_points, instance.gradient.data(), g);
    return energy;
}

int Progress(void* /*data*/, const lbfgsfloatval_t* /*x*/, const lbfgsfloatval_t* /*g*/,
             const lbfgsfloatval_t fx, const lbfgsfloatval_t /*xnorm*/, const lbfgsfloatval_t gnorm,
             const lbfgsfloatval_t /*step*/, int /*n*/, int k, int /*ls*/)
{
    if (k == 1) mprintf("%5s %20s %20s\n", "Step", "Energy", "Grad");
    if (k == 1 || k % 100 == 1) mprintf("%5d %20.10f %20.10f\n", k, fx, gnorm);
    return 0;
}

}  // namespace

std::string GeometryOptimization::GetResultText(int code)
{
    const auto entry = LBFGSErrorInfo.find(code);
    if (entry != LBFGSErrorInfo.end()) return entry->second;
    return "Unknown result code " + std::to_string(code);
}

double GeometryOptimization::Run(const GeoOptArgs& args, Driver& driver,
                                 std::vector<Vec3D>& coords) const
{
    // A line-search trial that has left the finite numbers has no energy; the minimiser then
    // backs off or stops, and the force field never sees it. The starting structure must have a
    // finite energy and gradient, or the minimiser would take it as minimal.
    bool start = true;
    const EnergyFunction energy = [&driver, &start](int n, const Vec3D* x, Vec3D* gradient) {
        const bool first = start;
        start = false;
        if (!AllFinite(n, x)) return std::numeric_limits<double>::quiet_NaN();
        const double e = driver.potential.CalcEnergyGrad(x, gradient);
        if (first) driver.RequireFiniteStart(x, e, gradient);
        return e;
    };
    return Minimize(args, energy, driver.molecule.GetNumAtoms(), coords);
}

double GeometryOptimization::Minimize(const GeoOptArgs& args, const EnergyFunction& energy, int n,
                                      std::vector<Vec3D>& coords) const
{
    lbfgs_parameter_t param;
    lbfgs_parameter_init(&param);
    param.max_iterations = args.num_steps;
    param.epsilon = args.epsilon;

    const int num_variables = 3 * n;
    std::vector<lbfgsfloatval_t> x(static_cast<std::size_t>(num_variables), 0.0);
    TransformVec3DToXYZ(n, coords.data(), x.data());
    Instance instance{energy, {}, {}};
    lbfgsfloatval_t fx = 0.0;
    const int result = lbfgs(num_variables, x.data(), &fx, Evaluate, Progress, &instance, &param);
    mprintf("Final state: %s\n", GetResultText(result).c_str());
    TransformXYZToVec3D(n, x.data(), coords.data());
    return fx;
}

}  // namespace ostrel

// L-BFGS minimisation: result texts, the progress table and the coordinates left behind.
#include <gtest/gtest.h>

#include <cmath>
#include <lbfgs.h>
#include <regex>

#include "chem/Driver.h"
#include "md/GeometryOptimization.h"
#include "md/NmaBundle.h"
#include "sys/ComputationalResource.h"
#include "support/RunProgram.h"

using ostrel::GeometryOptimization;
using ostrel::Vec3D;
using testing_support::RunInChild;

namespace {

// E = sum_i s_i |x_i - c_i|^2 with c_i = (i, -i, 2i) and scale s_i.
double Bowl(int n, const Vec3D* x, Vec3D* g, const std::vector<double>& scale)
{
    double e = 0.0;
    for (int i = 0; i < n; ++i) {
        const double dx = x[i].x - i, dy = x[i].y + i, dz = x[i].z - 2.0 * i;
        e += scale[i] * (dx * dx + dy * dy + dz * dz);
        g[i] = Vec3D(2.0 * scale[i] * dx, 2.0 * scale[i] * dy, 2.0 * scale[i] * dz);
    }
    return e;
}

GeometryOptimization::EnergyFunction BowlOf(const std::vector<double>& scale)
{
    return [scale](int n, const Vec3D* x, Vec3D* g) { return Bowl(n, x, g, scale); };
}

GeometryOptimization::GeoOptArgs Settings(int num_steps, double epsilon)
{
    GeometryOptimization::GeoOptArgs args;
    args.num_steps = num_steps;
    args.epsilon = epsilon;
    return args;
}

// The log of one minimisation from coords.
std::string Log(const GeometryOptimization::GeoOptArgs& args, const std::vector<double>& scale,
                std::vector<Vec3D> coords)
{
    return RunInChild([&] {
        GeometryOptimization().Minimize(args, BowlOf(scale), static_cast<int>(coords.size()), coords);
    }).out;
}

// Iteration numbers of the table's lines.
std::vector<int> TableSteps(const std::string& log)
{
    std::vector<int> steps;
    const std::regex line("^ *(\\d+) +-?\\d+\\.\\d{10} +\\d+\\.\\d{10}$");
    std::istringstream in(log);
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (std::regex_match(text, m, line)) steps.push_back(std::stoi(m[1]));
    }
    return steps;
}

}  // namespace

TEST(GeometryOptimization, EveryResultCodeHasItsText)
{
    const std::pair<int, const char*> expected[] = {
        {0, "Converged"},
        {1, "Stopped"},
        {2, "Already minimized"},
        {-1024, "Unknown error"},
        {-1023, "Logic error"},
        {-1022, "Insufficient memory"},
        {-1021, "Minimization process was canceled"},
        {-1020, "Invalid number of variables"},
        {-1019, "Invalid number of variables (for SSE)"},
        {-1018, "Variables was not aligned to 16 (for SSE)"},
        {-1017, "Invalid lbfgs_parameter_t::epsilon"},
        {-1016, "Invalid lbfgs_parameter_t::past"},
        {-1015, "Invalid lbfgs_parameter_t::delta"},
        {-1014, "Invalid lbfgs_parameter_t::linesearch"},
        {-1013, "Invalid lbfgs_parameter_t::min_step"},
        {-1012, "Invalid lbfgs_parameter_t::max_step"},
        {-1011, "Invalid lbfgs_parameter_t::ftol"},
        {-1010, "Invalid lbfgs_parameter_t::wolfe"},
        {-1009, "Invalid lbfgs_parameter_t::gtol"},
        {-1008, "Invalid lbfgs_parameter_t::xtol"},
        {-1007, "Invalid lbfgs_parameter_t::max_linesearch"},
        {-1006, "Invalid lbfgs_parameter_t::orthantwise_c"},
        {-1005, "Invalid lbfgs_parameter_t::orthantwise_start"},
        {-1004, "Invalid lbfgs_parameter_t::orthantwise_end"},
        {-1003, "The Line-search step went out of the interval of uncertainty"},
        {-1002, "The interval of uncertainty became too small"},
        {-1001, "No line-search step satisfies the sufficient decrease and curvature conditions"},
        {-1000, "The line-search step became smaller than lbfgs_parameter_t::min_step"},
        {-999, "The line-search step became larger than lbfgs_parameter_t::max_step"},
        {-998, "The line-search routine reaches the maximum number of evaluations"},
        {-997, "The algorithm routine reaches the maximum number of iterations"},
        {-996, "Relative width of the interval of uncertainty is at most lbfgs_parameter_t::xtol"},
        {-995, "Negative line-search step"},
        {-994, "The current search direction increases the objective function value"},
    };
    EXPECT_EQ(GeometryOptimization::LBFGSErrorInfo.size(), std::size(expected));
    for (const auto& [code, text] : expected) EXPECT_EQ(GeometryOptimization::GetResultText(code), text) << code;
    // The codes are the minimiser's own.
    EXPECT_EQ(GeometryOptimization::GetResultText(LBFGSERR_MAXIMUMITERATION),
              "The algorithm routine reaches the maximum number of iterations");
    EXPECT_EQ(GeometryOptimization::GetResultText(LBFGSERR_INCREASEGRADIENT),
              "The current search direction increases the objective function value");
}

TEST(GeometryOptimization, ConvergesToTheMinimum)
{
    const std::vector<double> scale{1.0, 3.0, 0.5};
    std::vector<Vec3D> coords{{1, 1, 1}, {0, 0, 0}, {5, 5, 5}, {7, 8, 9}};
    const double energy = GeometryOptimization().Minimize(Settings(1000, 1e-8), BowlOf(scale), 3, coords);
    EXPECT_NEAR(energy, 0.0, 1e-12);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(coords[i].x, i, 1e-6);
        EXPECT_NEAR(coords[i].y, -i, 1e-6);
        EXPECT_NEAR(coords[i].z, 2.0 * i, 1e-6);
    }
    // Points beyond the first n are not touched.
    EXPECT_EQ(coords[3].x, 7.0);
    EXPECT_EQ(coords[3].z, 9.0);

    const std::string log = Log(Settings(1000, 1e-8), scale, {{1, 1, 1}, {0, 0, 0}, {5, 5, 5}});
    EXPECT_EQ(log.rfind(" Step               Energy                 Grad\n", 0), 0u) << log;
    EXPECT_EQ(TableSteps(log), std::vector<int>{1});
    EXPECT_NE(log.find("\nFinal state: Converged\n"), std::string::npos) << log;
}

TEST(GeometryOptimization, TableShowsEveryHundredthIteration)
{
    // A badly scaled bowl that L-BFGS cannot finish in 250 iterations.
    std::vector<double> scale;
    for (int i = 0; i < 200; ++i) scale.push_back(std::pow(1.07, i));
    std::vector<Vec3D> start(200, Vec3D(50, 50, 50));
    const std::string log = Log(Settings(250, 1e-14), scale, start);
    EXPECT_EQ(TableSteps(log), (std::vector<int>{1, 101, 201})) << log;
    EXPECT_NE(log.find("Final state: The algorithm routine reaches the maximum number of iterations\n"),
              std::string::npos);

    const std::string one = Log(Settings(1, 1e-14), scale, start);
    EXPECT_EQ(TableSteps(one), std::vector<int>{1});
    EXPECT_NE(one.find("Final state: The algorithm routine reaches the maximum number of iterations\n"),
              std::string::npos);
}

TEST(GeometryOptimization, NothingToDoLeavesCoordinatesAlone)
{
    const std::vector<double> scale{1.0, 1.0};
    const std::vector<Vec3D> minimum{{0, 0, 0}, {1, -1, 2}};
    std::vector<Vec3D> coords = minimum;
    EXPECT_EQ(Log(Settings(100, 0.01), scale, coords), "Final state: Already minimized\n");
    GeometryOptimization().Minimize(Settings(100, 0.01), BowlOf(scale), 2, coords);
    EXPECT_EQ(coords[1].x, 1.0);
    EXPECT_EQ(coords[1].y, -1.0);

    std::vector<Vec3D> none;
    EXPECT_EQ(Log(Settings(100, 0.01), {}, none), "Final state: Invalid number of variables\n");
}

TEST(GeometryOptimization, TrialsBeyondTheFiniteNumbersReachNoForceField)
{
    // N-methylacetamide with one coordinate that is not a number: the minimiser stops on its
    // own terms and the force field, which would end the run, never sees it.
    testing_support::TempDir dir;
    const testing_support::ProgramResult r = RunInChild([&] {
        ostrel::ComputationalResource::Initialize(1);
        ostrel::Driver driver;
        testing_support::FillNmaBundle(dir, driver);
        std::vector<Vec3D> coords = driver.molecule.GetCoords();
        coords[3].y = std::nan("");
        GeometryOptimization().Run(Settings(50, 0.01), driver, coords);
    });
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("Final state: "), std::string::npos) << r.out;
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "chem/AtomTyper.h"

using ostrel::AtomTyper;
typedef std::vector<std::vector<double> > Rows;

namespace {

const AtomTyper& Typer()
{
    static const AtomTyper typer;
    return typer;
}

struct ModelShape {
    int z;
    int num_types;
    const char* const* table;
    int first_position;
};

// The models in the order of their weights.
const ModelShape Models[] = {
    {1, 25, AtomTyper::HTypes, 0},       {35, 4, AtomTyper::BrTypes, 2073},
    {5, 1, AtomTyper::BTypes, 3117},     {6, 58, AtomTyper::CTypes, 4014},
    {7, 29, AtomTyper::NTypes, 7704},    {8, 19, AtomTyper::OTypes, 9973},
    {9, 5, AtomTyper::FTypes, 11752},    {15, 3, AtomTyper::PTypes, 12845},
    {16, 10, AtomTyper::STypes, 13840},  {17, 3, AtomTyper::ClTypes, 15178},
    {53, 1, AtomTyper::ITypes, 16173}};

// Every value of a model, layer by layer (W0, W1, W2, bias), each matrix row by row.
std::vector<double> ReadBack(const std::vector<AtomTyper::Layer>& layers)
{
    std::vector<double> values;
    for (const AtomTyper::Layer& layer : layers) {
        for (const Eigen::MatrixXd& w : layer.weights)
            for (Eigen::Index r = 0; r < w.rows(); ++r)
                for (Eigen::Index c = 0; c < w.cols(); ++c) values.push_back(w(r, c));
        for (Eigen::Index c = 0; c < layer.bias.size(); ++c) values.push_back(layer.bias(c));
    }
    return values;
}

bool SameBits(double a, double b)
{
    return a == b && std::signbit(a) == std::signbit(b);
}

Eigen::MatrixXd Adjacency(int n, const std::vector<std::pair<int, int> >& bonds)
{
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
    for (const auto& bond : bonds) a(bond.first, bond.second) = a(bond.second, bond.first) = 1.0;
    return a;
}

// Ethanol with a sodium, a boron and an iodine atom bonded on: C C O H H H H H H Na B I.
const std::vector<int> Mixed = {6, 6, 8, 1, 1, 1, 1, 1, 1, 11, 5, 53};
Eigen::MatrixXd MixedAdjacency()
{
    return Adjacency(12, {{0, 1}, {1, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 6}, {1, 7}, {2, 8},
                          {2, 9}, {9, 10}, {10, 11}});
}

}  // namespace

TEST(AtomTyper, ConstructionBuildsElevenModelsOfTheFixedShapes)
{
    const AtomTyper& typer = Typer();
    EXPECT_EQ(typer.GetHops(), 2);
    ASSERT_EQ(typer.GetModels().size(), 11u);
    ASSERT_EQ(typer.GetTypeTables().size(), 11u);
    for (const ModelShape& m : Models) {
        SCOPED_TRACE(m.z);
        ASSERT_EQ(typer.GetModels().count(m.z), 1u);
        ASSERT_EQ(typer.GetTypeTables().count(m.z), 1u);
        EXPECT_EQ(typer.GetTypeTables().at(m.z), m.table);
        const std::vector<AtomTyper::Layer>& layers = typer.GetModels().at(m.z);
        ASSERT_EQ(layers.size(), 3u);
        const int rows[] = {1, 16, 16}, cols[] = {16, 16, m.num_types};
        for (int l = 0; l < 3; ++l) {
            ASSERT_EQ(layers[l].weights.size(), 3u);
            for (const Eigen::MatrixXd& w : layers[l].weights) {
                EXPECT_EQ(w.rows(), rows[l]);
                EXPECT_EQ(w.cols(), cols[l]);
            }
            EXPECT_EQ(layers[l].bias.size(), cols[l]);
        }
    }
    EXPECT_EQ(typer.GetModels().count(11), 0u);
    EXPECT_EQ(typer.GetTypeTables().count(11), 0u);
}

TEST(AtomTyper, ModelsReadBackAsTheBuiltInWeightsInRowOrder)
{
    std::vector<double> all;
    for (const ModelShape& m : Models) {
        EXPECT_EQ(static_cast<int>(all.size()), m.first_position) << m.z;
        const std::vector<double> values = ReadBack(Typer().GetModels().at(m.z));
        EXPECT_EQ(static_cast<int>(values.size()), 848 + 49 * m.num_types) << m.z;
        all.insert(all.end(), values.begin(), values.end());
    }
    ASSERT_EQ(static_cast<int>(all.size()), AtomTyper::NumBuiltInWeights);
    int differing = 0;
    for (int i = 0; i < AtomTyper::NumBuiltInWeights; ++i)
        differing += !SameBits(all[i], AtomTyper::BuiltInWeights[i]);
    EXPECT_EQ(differing, 0);
}

TEST(AtomTyper, WeightSetHoldsTheFixedValues)
{
    const double* w = AtomTyper::BuiltInWeights;
    const double nz = -0.0;
    struct Fixed {
        int position;
        std::vector<double> values;
    };
    const Fixed fixed[] = {
        {0, {-2.45406651, -0.07019461, -0.74553519, -0.52885509, 0.84418803, -0.10387025,
             -0.93317133, 0.55627197, 0.76965433, 2.94405484, -1.03873372, 2.05818009,
             1.28836811, 2.32302213, 1.55012727, -1.39e-06}},
        {48, {-0.74693429, -0.01592733, 1.54142141, 1.0419569, -0.47540355, 1.0130676,
              0.08730847, -0.13303919, 2.21751833, 1.35418606, 2.20519304, -0.658485,
              -1.52504981, -0.29868701, -2.18107796, -1.16e-06}},
        {2073 + 848 + 48 * 4, {0.00757897, -0.00281382, -0.00822676, 0.00344355}},
        {11752 + 848 + 48 * 5, {0.0295863, 0.0097028, -0.02351592, -0.00380897, -0.01200322}},
        {12845 + 848 + 48 * 3, {0.0401471, 0.03416065, -0.04348905}},
        {15178 + 848 + 48 * 3, {0.01273461, -0.03218364, 0.01941984}},
        {3117 + 848 + 48, {0.0}},
        {17069, {nz}},
        // unit 9 of the carbon model's first layer: W0, W1, W2 and bias
        {4014 + 9, {nz}}, {4014 + 25, {nz}}, {4014 + 41, {nz}}, {4014 + 57, {nz}}};
    for (const Fixed& f : fixed)
        for (std::size_t k = 0; k < f.values.size(); ++k)
            EXPECT_TRUE(SameBits(w[f.position + k], f.values[k]))
                << "position " << f.position + k << ": " << w[f.position + k];

    // B and I have one type each: nothing but zeros.
    for (int i = 3117; i < 3117 + 897; ++i) EXPECT_EQ(w[i], 0.0) << i;
    for (int i = 16173; i < 16173 + 897; ++i) EXPECT_EQ(w[i], 0.0) << i;
}

TEST(AtomTyper, WeightSetStaysInsideItsRanges)
{
    struct Range {
        double lo[3], hi[3];
    };
    const Range ranges[] = {
        {{-2.45406651, -1.36121607, -2.06484008}, {2.94405484, 1.2845732, 1.80877924}},
        {{-0.16574125, -0.56602305, -0.73033261}, {0.91301811, 0.292054, 0.7379874}},
        {{-9e-08, -0.00052146, -9.187e-05}, {0.00034596, 0.00027401, 4.075e-05}},
        {{-3.63809276, -2.44342279, -1.29628813}, {4.17972803, 2.33357024, 1.17757988}},
        {{-3.60201287, -1.75640774, -1.41311824}, {3.69372916, 2.5226233, 1.83303857}},
        {{-1.78087533, -1.15817893, -1.71039236}, {3.0500226, 1.38165367, 1.18707645}},
        {{-1.01389229, -0.46554503, -0.99097162}, {1.23181927, 0.65093935, 0.64614165}},
        {{-1.26021028, -1.62510562, -1.62421048}, {1.84952009, 1.43117726, 1.69698334}},
        {{-0.9976185, -1.01499248, -1.23977625}, {2.22358227, 0.80483401, 1.05645585}},
        {{-1.5389967, -0.38869458, -0.69756281}, {0.64544314, 1.21493113, 1.0416131}},
        {{-1.7e-07, -0.00020743, -0.0}, {2e-08, 0.00022251, 2.843e-05}}};
    for (int m = 0; m < 11; ++m) {
        const int sizes[] = {64, 784, 49 * Models[m].num_types};
        int position = Models[m].first_position;
        for (int l = 0; l < 3; ++l) {
            for (int i = position; i < position + sizes[l]; ++i) {
                const double v = AtomTyper::BuiltInWeights[i];
                EXPECT_TRUE(v >= ranges[m].lo[l] && v <= ranges[m].hi[l]) << i << ": " << v;
                EXPECT_TRUE(v == 0.0 || std::isnormal(v)) << i;
                char text[64];
                std::snprintf(text, sizeof text, "%.8f", v);
                EXPECT_EQ(std::strtod(text, nullptr), v) << i << ": more than eight decimals";
            }
            position += sizes[l];
        }
    }
}

TEST(AtomTyper, ForwardPassGivesOneProbabilityPerTypeOfModelledAtoms)
{
    Rows scores(3, std::vector<double>(7, -5.0));  // discarded
    Typer().CalcTAGCN(Mixed, MixedAdjacency(), scores);
    ASSERT_EQ(scores.size(), Mixed.size());
    const std::size_t widths[] = {58, 58, 19, 25, 25, 25, 25, 25, 25, 1, 1, 1};
    for (std::size_t i = 0; i < Mixed.size(); ++i) {
        ASSERT_EQ(scores[i].size(), widths[i]) << i;
        for (double p : scores[i]) EXPECT_TRUE(p >= 0.0 && p <= 1.0) << i;
        EXPECT_NEAR(std::accumulate(scores[i].begin(), scores[i].end(), 0.0), 1.0, 1e-12) << i;
    }
    // sodium (no model), boron and iodine (one type each) keep exactly (1.0)
    for (int i : {9, 10, 11}) EXPECT_EQ(scores[i], std::vector<double>{1.0}) << i;
    // the two carbons see different surroundings
    EXPECT_NE(scores[0], scores[1]);
}

TEST(AtomTyper, PermutingTheAtomsPermutesTheRows)
{
    const std::vector<int> order = {11, 2, 7, 0, 9, 4, 1, 10, 3, 8, 6, 5};
    const Eigen::MatrixXd a = MixedAdjacency();
    std::vector<int> elements;
    Eigen::MatrixXd b(12, 12);
    for (int i = 0; i < 12; ++i) {
        elements.push_back(Mixed[order[i]]);
        for (int j = 0; j < 12; ++j) b(i, j) = a(order[i], order[j]);
    }
    Rows original, permuted;
    Typer().CalcTAGCN(Mixed, a, original);
    Typer().CalcTAGCN(elements, b, permuted);
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(permuted[i].size(), original[order[i]].size());
        for (std::size_t k = 0; k < permuted[i].size(); ++k)
            EXPECT_NEAR(permuted[i][k], original[order[i]][k], 1e-12) << i;
    }
}

TEST(AtomTyper, AtomWithoutBondsTurnsEveryModelledRowNaN)
{
    // methane beside a lone chloride and a lone sodium; then a single hydrogen atom
    const std::vector<int> elements = {6, 1, 1, 1, 1, 17, 11};
    Rows scores;
    Typer().CalcTAGCN(elements, Adjacency(7, {{0, 1}, {0, 2}, {0, 3}, {0, 4}}), scores);
    for (int i = 0; i < 6; ++i)
        for (double p : scores[i]) EXPECT_TRUE(std::isnan(p)) << i;
    EXPECT_EQ(scores[6], std::vector<double>{1.0});
    std::vector<std::string> names;
    Typer().AssignTypes(elements, std::vector<int>(7, 0), scores, names);
    EXPECT_EQ(names, (std::vector<std::string>{"CG1T1", "HGA1", "HGA1", "HGA1", "HGA1",
                                                "CLGA1", "X"}));

    Typer().Type({1}, {0}, Eigen::MatrixXd::Zero(1, 1), names);
    EXPECT_EQ(names, std::vector<std::string>{"HGA1"});
}

TEST(AtomTyper, EmptyOrUnmodelledMoleculesAndMismatchedAdjacency)
{
    Rows scores(2, std::vector<double>(3, 0.5));
    Typer().CalcTAGCN({}, Eigen::MatrixXd(0, 0), scores);
    EXPECT_TRUE(scores.empty());

    const Rows ones(3, std::vector<double>{1.0});
    Typer().CalcTAGCN({11, 14, 11}, Adjacency(3, {{0, 1}, {1, 2}}), scores);
    EXPECT_EQ(scores, ones);

    // An adjacency matrix that is not N x N for the element list reads nothing out of range.
    const std::vector<int> water = {8, 1, 1};
    const Eigen::MatrixXd wrong[] = {Adjacency(2, {{0, 1}}), Eigen::MatrixXd::Ones(3, 2),
                                     Adjacency(4, {{0, 1}, {0, 2}, {2, 3}})};
    for (const Eigen::MatrixXd& a : wrong) {
        Typer().CalcTAGCN(water, a, scores);
        EXPECT_EQ(scores, ones) << a.rows() << " x " << a.cols();
    }
}

TEST(AtomTyper, AssignTypesChoosesTheFirstHighestEligibleScore)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto flat = [](int n, double v = 0.1) { return std::vector<double>(n, v); };
    auto peaks = [&](int n, std::vector<std::pair<int, double> > at, double base = 0.01) {
        std::vector<double> row = flat(n, base);
        for (const auto& p : at) row[p.first] = p.second;
        return row;
    };
    struct Case {
        const char* what;
        std::vector<int> elements, rings;
        Rows scores;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a tie goes to the lower index", {1}, {0}, {peaks(25, {{3, 0.3}, {7, 0.3}})}, {"HGA4"}},
        {"equal scores, no ring filter", {1, 5, 9, 15, 16, 17, 35, 53}, {6, 6, 6, 6, 6, 6, 6, 6},
         {flat(25), flat(1), flat(5), flat(3), flat(10), flat(3), flat(4), flat(1)},
         {"HGA1", "BG201", "FGA1", "PG0", "SG2D1", "CLGA1", "BRGA1", "IGR1"}},
        {"equal scores, first entry of the ring size", {6, 6, 6, 7, 7, 7, 8, 8, 8},
         {0, 5, 6, 0, 5, 6, 0, 5, 6},
         {flat(58), flat(58), flat(58), flat(29), flat(29), flat(29), flat(19), flat(19),
          flat(19)},
         {"CG1T1", "CG2R51", "CG2R61", "NG1T1", "NG2R50", "NG2R60", "OG2D1", "OG2R50", "OG2D4"}},
        {"only entries of the atom's ring size compete", {6, 6, 6, 7, 8, 8}, {5, 6, 0, 5, 6, 0},
         {peaks(58, {{27, 0.5}, {53, 0.3}}), peaks(58, {{53, 0.5}, {30, 0.3}}),
          peaks(58, {{20, 0.5}, {41, 0.3}}), peaks(29, {{14, 0.5}, {23, 0.3}}),
          peaks(19, {{0, 0.5}, {8, 0.2}, {17, 0.3}}), peaks(19, {{3, 0.5}, {14, 0.3}})},
         {"CG3C51", "CG2R64", "CG321", "NG3C51", "OG3C61", "OG312"}},
        {"ring sizes without entries give entry 0", {6, 7, 8}, {3, 4, 7},
         {peaks(58, {{27, 0.9}}), peaks(29, {{9, 0.9}}), peaks(19, {{8, 0.9}})},
         {"CG1T1", "NG1T1", "OG2D1"}},
        {"ring size ignored for bromine", {35, 35}, {6, 0},
         {peaks(4, {{3, 0.9}}), peaks(4, {{3, 0.9}})}, {"BRGR1", "BRGR1"}},
        {"elements without a table", {14, 0, -1}, {0, 0, 0}, {{1.0}, {1.0}, {1.0}},
         {"X", "X", "X"}},
        {"empty or NaN rows give entry 0", {1, 6, 8}, {0, 6, 5}, {{}, {}, flat(19, nan)},
         {"HGA1", "CG1T1", "OG2D1"}},
        {"no score above -1 gives entry 0", {1}, {0}, {flat(25, -2.0)}, {"HGA1"}},
        {"a score of -1 is not above -1", {1}, {0}, {peaks(25, {{4, -1.0}}, -2.0)},
         {"HGA1"}},
        // lists of unequal length read nothing out of range
        {"atoms past the element list", {1}, {0, 0}, {flat(25), flat(25)}, {"HGA1", "X"}},
        {"atoms past the score rows", {1, 6}, {0, 6}, {peaks(25, {{2, 0.9}})}, {"HGA3", "CG1T1"}},
        {"rows longer than the table", {1, 53}, {0, 0},
         {peaks(30, {{27, 0.9}, {5, 0.5}}), peaks(3, {{2, 0.9}})}, {"HGA6", "IGR1"}},
        {"no atoms", {1, 6}, {}, {flat(25), flat(58)}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names = {"stale", "names"};
        Typer().AssignTypes(c.elements, c.rings, c.scores, names);
        EXPECT_EQ(names, c.expected) << c.what;
    }
}

TEST(AtomTyper, TypeNamesAreDistinctAndMatchTheModels)
{
    std::set<std::string> seen;
    for (const ModelShape& m : Models)
        for (int k = 0; k < m.num_types; ++k)
            EXPECT_TRUE(seen.insert(m.table[k]).second) << m.table[k];
    EXPECT_EQ(seen.size(), 158u);
    EXPECT_STREQ(AtomTyper::CTypes[33], "CG2RC0");
    EXPECT_STREQ(AtomTyper::NTypes[23], "NG3C51");
    EXPECT_STREQ(AtomTyper::OTypes[18], "OG2S1");
    EXPECT_STREQ(AtomTyper::STypes[9], "SG2P2");
    EXPECT_STREQ(AtomTyper::UnknownType, "X");
}

TEST(AtomTyper, TypesSmallMoleculesAsCGenFFDoes)
{
    typedef std::vector<std::pair<int, int> > Bonds;
    struct Case {
        const char* what;
        std::vector<int> elements, rings;
        Bonds bonds;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"ethanol", {6, 6, 8, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0},
         {{0, 1}, {1, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 6}, {1, 7}, {2, 8}},
         {"CG331", "CG321", "OG311", "HGA3", "HGA3", "HGA3", "HGA2", "HGA2", "HGP1"}},
        {"acetic acid", {6, 6, 8, 8, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0},
         {{0, 1}, {1, 2}, {1, 3}, {3, 7}, {0, 4}, {0, 5}, {0, 6}},
         {"CG331", "CG2O2", "OG2D1", "OG311", "HGA3", "HGA3", "HGA3", "HGP1"}},
        {"methylamine", {6, 7, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0},
         {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 5}, {1, 6}},
         {"CG3AM2", "NG321", "HGAAM2", "HGAAM2", "HGAAM2", "HGPAM2", "HGPAM2"}},
        {"pyridine", {7, 6, 6, 6, 6, 6, 1, 1, 1, 1, 1}, {6, 6, 6, 6, 6, 6, 0, 0, 0, 0, 0},
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {1, 6}, {2, 7}, {3, 8}, {4, 9},
          {5, 10}},
         {"NG2R60", "CG2R61", "CG2R61", "CG2R61", "CG2R61", "CG2R61", "HGR62", "HGR61", "HGR61",
          "HGR61", "HGR62"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names = {"stale"};
        Typer().Type(c.elements, c.rings, Adjacency(static_cast<int>(c.elements.size()), c.bonds),
                     names);
        EXPECT_EQ(names, c.expected) << c.what;
    }
}

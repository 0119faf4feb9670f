#include "chem/AtomTyper.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace ostrel {

const char* const AtomTyper::HTypes[] = {
    "HGA1", "HGA2", "HGA3", "HGA4", "HGA5", "HGA6", "HGA7", "HGAAM0", "HGAAM1",
    "HGAAM2", "HGP1", "HGP2", "HGP3", "HGP4", "HGP5", "HGPAM1", "HGPAM2", "HGPAM3",
    "HGR51", "HGR52", "HGR53", "HGR61", "HGR62", "HGR63", "HGR71"};
const char* const AtomTyper::BrTypes[] = {"BRGA1", "BRGA2", "BRGA3", "BRGR1"};
const char* const AtomTyper::BTypes[] = {"BG201"};
const char* const AtomTyper::CTypes[] = {
    "CG1T1", "CG1T2", "CG1N1", "CG2D1", "CG2D2", "CG2D1O", "CG2D2O", "CG2DC1",
    "CG2DC2", "CG2DC3", "CG2N1", "CG2N2", "CG2O1", "CG2O2", "CG2O3", "CG2O4",
    "CG2O5", "CG2O6", "CG2O7", "CG2R51", "CG2R52", "CG2R53", "CG2R57", "CG25C1",
    "CG25C2", "CG251O", "CG252O", "CG2R61", "CG2R62", "CG2R63", "CG2R64", "CG2R66",
    "CG2R67", "CG2RC0", "CG2R71", "CG2RC7", "CG301", "CG302", "CG311", "CG312",
    "CG314", "CG321", "CG322", "CG323", "CG324", "CG331", "CG334", "CG3AM0",
    "CG3AM1", "CG3AM2", "CG3C31", "CG3C41", "CG3C50", "CG3C51", "CG3C52", "CG3C53",
    "CG3C54", "CG3RC1"};
const char* const AtomTyper::NTypes[] = {
    "NG1T1", "NG2D1", "NG2S0", "NG2S1", "NG2S2", "NG2S3", "NG2O1", "NG2P1",
    "NG2R43", "NG2R50", "NG2R51", "NG2R52", "NG2R53", "NG2R57", "NG2R60", "NG2R61",
    "NG2R62", "NG2R67", "NG2RC0", "NG301", "NG311", "NG321", "NG331", "NG3C51",
    "NG3N1", "NG3P0", "NG3P1", "NG3P2", "NG3P3"};
const char* const AtomTyper::OTypes[] = {
    "OG2D1", "OG2D2", "OG2D3", "OG2D4", "OG2D5", "OG2N1", "OG2P1", "OG2R50", "OG3R60",
    "OG301", "OG302", "OG303", "OG304", "OG311", "OG312", "OG3C31", "OG3C51", "OG3C61",
    "OG2S1"};
const char* const AtomTyper::FTypes[] = {"FGA1", "FGA2", "FGA3", "FGP1", "FGR1"};
const char* const AtomTyper::PTypes[] = {"PG0", "PG1", "PG2"};
const char* const AtomTyper::STypes[] = {
    "SG2D1", "SG2R50", "SG311", "SG301", "SG302", "SG3O1", "SG3O2", "SG3O3", "SG2P1", "SG2P2"};
const char* const AtomTyper::ClTypes[] = {"CLGA1", "CLGA3", "CLGR1"};
const char* const AtomTyper::ITypes[] = {"IGR1"};
const char* const AtomTyper::UnknownType = "X";

namespace {

// The ring size for which each carbon, nitrogen and oxygen type may be chosen (0: no ring).
const std::int32_t CTypeRingSizes[] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // CG1T1 .. CG2O7
    5, 5, 5, 5, 5, 5, 5, 5,                                   // CG2R51 .. CG252O
    6, 6, 6, 6, 6, 6, 6, 6,                                   // CG2R61 .. CG2R71
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,        // CG2RC7 .. CG3C41
    5, 5, 5, 5, 5, 5};                                        // CG3C50 .. CG3RC1
const std::int32_t NTypeRingSizes[] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0,  // NG1T1 .. NG2R43
    5, 5, 5, 5, 5,              // NG2R50 .. NG2R57
    6, 6, 6, 6, 6,              // NG2R60 .. NG2RC0
    0, 0, 0, 0,                 // NG301 .. NG331
    5,                          // NG3C51
    0, 0, 0, 0, 0};             // NG3N1 .. NG3P3
const std::int32_t OTypeRingSizes[] = {
    0, 0, 0, 6, 0, 0, 0, 5, 6, 0, 0, 0, 0, 0, 0, 0, 5, 6, 0};

struct ElementModel {
    int z;
    std::size_t num_types;
    const char* const* table;
};

// The models in the order their weights are stored.
const ElementModel ElementModels[] = {
    {1, std::size(AtomTyper::HTypes), AtomTyper::HTypes},
    {35, std::size(AtomTyper::BrTypes), AtomTyper::BrTypes},
    {5, std::size(AtomTyper::BTypes), AtomTyper::BTypes},
    {6, std::size(AtomTyper::CTypes), AtomTyper::CTypes},
    {7, std::size(AtomTyper::NTypes), AtomTyper::NTypes},
    {8, std::size(AtomTyper::OTypes), AtomTyper::OTypes},
    {9, std::size(AtomTyper::FTypes), AtomTyper::FTypes},
    {15, std::size(AtomTyper::PTypes), AtomTyper::PTypes},
    {16, std::size(AtomTyper::STypes), AtomTyper::STypes},
    {17, std::size(AtomTyper::ClTypes), AtomTyper::ClTypes},
    {53, std::size(AtomTyper::ITypes), AtomTyper::ITypes}};

constexpr int InputWidth = 1;
constexpr int HiddenWidth = 16;

std::size_t TableLength(int z)
{
    for (const ElementModel& model : ElementModels)
        if (model.z == z) return model.num_types;
    return 0;
}

// The ring-size table that filters an element's types, or nullptr when none does.
const std::int32_t* RingSizeTable(int z)
{
    switch (z) {
    case 6: return CTypeRingSizes;
    case 7: return NTypeRingSizes;
    case 8: return OTypeRingSizes;
    default: return nullptr;
    }
}

// Fills a zero matrix of the given shape row by row from values, which moves past them.
Eigen::MatrixXd ReadMatrix(int rows, int cols, const double*& values)
{
    Eigen::MatrixXd m = Eigen::MatrixXd::Zero(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) m(r, c) = *values++;
    return m;
}

AtomTyper::Layer ReadLayer(int num_weights, int rows, int cols, const double*& values)
{
    AtomTyper::Layer layer;
    for (int k = 0; k < num_weights; ++k) layer.weights.push_back(ReadMatrix(rows, cols, values));
    layer.bias = ReadMatrix(1, cols, values);
    return layer;
}

// The index of the first highest score among the entries eligible for the ring size; 0 when no
// entry is eligible or scores above -1.
std::size_t ChooseEntry(int z, int ring_size, const std::vector<double>& row, std::size_t length)
{
    const std::int32_t* ring_sizes = RingSizeTable(z);
    const std::size_t n = std::min(row.size(), length);
    double best = -1.0;
    std::size_t chosen = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const bool eligible = ring_sizes == nullptr || ring_sizes[j] == ring_size;
        if (eligible && row[j] > best) {
            best = row[j];
            chosen = j;
        }
    }
    return chosen;
}

}  // namespace

AtomTyper::AtomTyper()
{
    const int num_weights = 3;
    const double* values = BuiltInWeights;
    for (const ElementModel& model : ElementModels) {
        const int num_types = static_cast<int>(model.num_types);
        std::vector<Layer> layers;
        layers.push_back(ReadLayer(num_weights, InputWidth, HiddenWidth, values));
        layers.push_back(ReadLayer(num_weights, HiddenWidth, HiddenWidth, values));
        layers.push_back(ReadLayer(num_weights, HiddenWidth, num_types, values));
        models[model.z] = layers;
    }
    hops = num_weights - 1;
    for (const ElementModel& model : ElementModels) type_tables[model.z] = model.table;
}

void AtomTyper::Type(const std::vector<int>& elements, const std::vector<int>& ring_sizes,
                     const Eigen::MatrixXd& adjacency, std::vector<std::string>& types) const
{
    std::vector<std::vector<double> > scores;
    CalcTAGCN(elements, adjacency, scores);
    AssignTypes(elements, ring_sizes, scores, types);
}

void AtomTyper::CalcTAGCN(const std::vector<int>& elements, const Eigen::MatrixXd& adjacency,
                          std::vector<std::vector<double> >& scores) const
{
    const Eigen::Index n = static_cast<Eigen::Index>(elements.size());
    scores.assign(elements.size(), std::vector<double>(1, 1.0));
    if (adjacency.rows() != n || adjacency.cols() != n) return;

    std::vector<int> distinct(elements);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

    // Symmetric normalisation by the column sums; an atom without bonds gets an infinite factor
    // and turns the propagation matrices NaN.
    Eigen::MatrixXd D = Eigen::MatrixXd::Zero(n, n);
    Eigen::MatrixXd X(n, 1);
    for (Eigen::Index i = 0; i < n; ++i) {
        D(i, i) = 1.0 / std::sqrt(adjacency.col(i).sum());
        X(i, 0) = static_cast<double>(elements[i]);
    }
    std::vector<Eigen::MatrixXd> P(hops + 1);
    P[0] = Eigen::MatrixXd::Identity(n, n);
    if (hops >= 1) P[1] = (D * adjacency) * D;
    for (int k = 2; k <= hops; ++k) P[k] = P[k - 1] * P[1];

    for (int z : distinct) {
        const auto model = models.find(z);
        if (model == models.end()) continue;
        Eigen::MatrixXd H = X;
        for (const Layer& layer : model->second) {
            Eigen::MatrixXd S = Eigen::MatrixXd::Zero(n, layer.weights[0].cols());
            for (std::size_t k = 0; k < layer.weights.size(); ++k)
                S += (P[k] * H) * layer.weights[k];
            H = S;
            H.rowwise() += layer.bias;
            // Negative entries become +0; NaN and -0 stay.
            H = H.unaryExpr([](double h) { return h < 0.0 ? 0.0 : h; });
        }
        // Softmax with the term of the entry itself exactly 1, so no division by zero.
        for (Eigen::Index i = 0; i < n; ++i) {
            if (elements[i] != z) continue;
            std::vector<double>& row = scores[i];
            row.assign(H.cols(), 0.0);
            for (Eigen::Index l = 0; l < H.cols(); ++l) {
                double sum = 0.0;
                for (Eigen::Index m = 0; m < H.cols(); ++m) sum += std::exp(H(i, m) - H(i, l));
                row[l] = 1.0 / sum;
            }
        }
    }
}

void AtomTyper::AssignTypes(const std::vector<int>& elements, const std::vector<int>& ring_sizes,
                            const std::vector<std::vector<double> >& scores,
                            std::vector<std::string>& types) const
{
    types.clear();
    for (std::size_t i = 0; i < ring_sizes.size(); ++i) {
        const auto table = i < elements.size() ? type_tables.find(elements[i]) : type_tables.end();
        if (table == type_tables.end()) {
            types.push_back(UnknownType);
            continue;
        }
        std::size_t chosen = 0;
        if (i < scores.size())
            chosen = ChooseEntry(elements[i], ring_sizes[i], scores[i], TableLength(elements[i]));
        types.push_back(table->second[chosen]);
    }
}

}  // namespace ostrel

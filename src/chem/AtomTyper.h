#ifndef OSTREL_CHEM_ATOMTYPER_H
#define OSTREL_CHEM_ATOMTYPER_H

#include <map>
#include <string>
#include <vector>

#include <Eigen/Dense>

namespace ostrel {

// Gives atoms CGenFF atom-type names with one three-layer topology-adaptive graph-convolution
// network per element (H, B, C, N, O, F, P, S, Cl, Br, I). Input of a molecule graph: the atomic
// number of every atom, the size of the ring each atom belongs to (0 for none; read for C, N and
// O only) and the N x N adjacency matrix (1 for a bond, else 0). Built once from the built-in
// weights, afterwards read-only; the const operations may be called from several threads.
class AtomTyper {
public:
    // One graph-convolution layer: output = ReLU(sum over k of (P^k H) weights[k] + bias), P the
    // symmetrically normalised adjacency. All weight matrices of a layer are input width by
    // output width.
    struct Layer {
        std::vector<Eigen::MatrixXd> weights;
        Eigen::RowVectorXd bias;
    };

    // Type-name tables: entry k names output k of the element's last layer.
    static const char* const HTypes[];
    static const char* const BrTypes[];
    static const char* const BTypes[];
    static const char* const CTypes[];
    static const char* const NTypes[];
    static const char* const OTypes[];
    static const char* const FTypes[];
    static const char* const PTypes[];
    static const char* const STypes[];
    static const char* const ClTypes[];
    static const char* const ITypes[];
    // The name of atoms whose element has no table.
    static const char* const UnknownType;

    // The trained weights of the eleven models in construction order (H, Br, B, C, N, O, F, P, S,
    // Cl, I); per model layer 1 W0 W1 W2 bias, layer 2 ..., layer 3 ..., each matrix row by row.
    static constexpr int NumBuiltInWeights = 17070;
    static const double BuiltInWeights[NumBuiltInWeights];

    AtomTyper();
    ~AtomTyper() = default;

    // One name per entry of ring_sizes: the forward pass, then the type assignment.
    void Type(const std::vector<int>& elements, const std::vector<int>& ring_sizes,
              const Eigen::MatrixXd& adjacency, std::vector<std::string>& types) const;

    // The forward pass: one score row per atom, a probability per entry of the element's
    // type-name table, or the row (1.0) for an atom whose element has no model. An adjacency
    // matrix that is not N x N for the N elements leaves every row (1.0). An atom without bonds
    // makes every modelled row NaN.
    void CalcTAGCN(const std::vector<int>& elements, const Eigen::MatrixXd& adjacency,
                   std::vector<std::vector<double> >& scores) const;

    // The type assignment: for each atom the first entry with the highest score, C, N and O only
    // among the entries made for the atom's ring size; entry 0 when none qualifies or the row is
    // empty or missing, "X" for an element without a table or an atom past the element list.
    void AssignTypes(const std::vector<int>& elements, const std::vector<int>& ring_sizes,
                     const std::vector<std::vector<double> >& scores,
                     std::vector<std::string>& types) const;

    const std::map<int, std::vector<Layer> >& GetModels() const { return models; }
    int GetHops() const { return hops; }
    const std::map<int, const char* const*>& GetTypeTables() const { return type_tables; }

private:
    std::map<int, std::vector<Layer> > models;
    int hops = 0;
    std::map<int, const char* const*> type_tables;
};

}  // namespace ostrel

#endif

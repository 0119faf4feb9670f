#ifndef OSTREL_MD_METADYNRMSD_H
#define OSTREL_MD_METADYNRMSD_H

#include <vector>

#include <Eigen/Dense>

#include "geometry/Vec3D.h"

namespace ostrel {

// History-dependent bias on the best-fit RMSD of a set of atoms from earlier structures (the
// hills): E = sum_k h_k exp(-w_k RMSD_k^2), the RMSD taken after optimal superposition
// (quaternion method). Coordinates in Angstrom, heights and energies in J/mol, widths in
// 1/Angstrom^2.
class MetadynRMSD {
public:
    MetadynRMSD() {}
    ~MetadynRMSD() {}

    // n atoms in the collective variable; when more than max_hills hills are stored, the
    // oldest max_hills / 2 are dropped.
    void Initialize(int n, int max_hills);
    // Bias energy at the n positions; adds its gradient to grad. No atoms: no bias.
    double CalcBias(const Vec3D* coords, Vec3D* grad);
    // Stores the n positions as a hill (nothing is stored without atoms).
    void AddHill(const Vec3D* positions, double height, double width);
    // Column i of centred is x_i minus the centroid, sq_distances_i its squared length; both
    // must already have n columns or entries.
    void CalcBarycentricCoordinates(const Vec3D* coords, Eigen::MatrixXd& centred,
                                    Eigen::VectorXd& sq_distances) const;
    // Best-fit RMSD of the centred structure a from the centred structure b (squared distances
    // a_sq and b_sq); grad receives dRMSD/da (zero at RMSD 0).
    double CalcBestFitRMSD(const Eigen::MatrixXd& a, const Eigen::VectorXd& a_sq,
                           const Eigen::MatrixXd& b, const Eigen::VectorXd& b_sq,
                           Eigen::MatrixXd& grad) const;

    int GetNumAtoms() const { return num_atoms; }
    int GetNumHills() const { return static_cast<int>(heights.size()); }
    const std::vector<double>& GetHeights() const { return heights; }
    const std::vector<double>& GetWidths() const { return widths; }

private:
    // RMSD of a from b after superposition; diff receives a - R^T b, R the best rotation of b.
    double Superpose(const Eigen::MatrixXd& a, const Eigen::VectorXd& a_sq, const Eigen::MatrixXd& b,
                     const Eigen::VectorXd& b_sq, Eigen::MatrixXd& diff) const;

    int num_atoms = 0;
    int max_hills = 0;
    Eigen::MatrixXd centred;       // 3 x n
    Eigen::VectorXd sq_distances;  // n
    std::vector<Eigen::MatrixXd> hill_coords;
    std::vector<Eigen::VectorXd> hill_sq_distances;
    std::vector<double> widths;
    std::vector<double> heights;
    std::vector<std::vector<Vec3D> > thread_gradients;
};

}  // namespace ostrel

#endif

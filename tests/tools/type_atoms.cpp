// Types molecule graphs read from standard input with the built-in atom typer and prints every
// atom's name and score row, for the independent check of the forward pass.
//
// Input, one block per molecule: the atom count n; n atomic numbers; n ring sizes; the count m of
// adjacency entries; m pairs i j of 0-based atom indices, each setting entry (i, j) to 1 (a bond
// is given as both i j and j i).
// Output per molecule: "molecule <k>", then one line per atom: its name and its scores.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "chem/AtomTyper.h"

int main()
{
    const ostrel::AtomTyper typer;
    int n = 0;
    for (int k = 0; std::cin >> n; ++k) {
        std::vector<int> elements(n), ring_sizes(n);
        for (int& z : elements) std::cin >> z;
        for (int& r : ring_sizes) std::cin >> r;
        int m = 0;
        std::cin >> m;
        Eigen::MatrixXd adjacency = Eigen::MatrixXd::Zero(n, n);
        for (int e = 0; e < m; ++e) {
            int i = 0, j = 0;
            std::cin >> i >> j;
            if (!std::cin || i < 0 || j < 0 || i >= n || j >= n) {
                std::fprintf(stderr, "bad adjacency entry %d of molecule %d\n", e + 1, k + 1);
                return 1;
            }
            adjacency(i, j) = 1.0;
        }
        std::vector<std::vector<double> > scores;
        std::vector<std::string> names;
        typer.CalcTAGCN(elements, adjacency, scores);
        typer.AssignTypes(elements, ring_sizes, scores, names);
        std::printf("molecule %d\n", k + 1);
        for (int i = 0; i < n; ++i) {
            std::printf("%s", names[i].c_str());
            for (double p : scores[i]) std::printf(" %.17g", p);
            std::printf("\n");
        }
    }
    return 0;
}

// Edits force-field topologies and writes each result as a PSF file with a JSON dump of the
// topology held in memory, or dumps a PSF file as LoadFromPSF reads it.
//   mmtopology_edit edit DATA_DIR OUT_DIR   (writes OUT_DIR/<case>.psf and OUT_DIR/<case>.json)
//   mmtopology_edit dump FILE.psf           (JSON on standard output)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "charmm/MolecularMechanicsTopology.h"

using ostrel::MolecularMechanicsTopology;

namespace {

template <class Entry>
void WriteList(std::ostream& out, const char* name, const std::vector<Entry>& list)
{
    out << ",\n \"" << name << "\": [";
    for (std::size_t k = 0; k < list.size(); ++k) {
        out << (k ? ", [" : "[");
        const char* separator = "";
        auto write = [&](int index) { out << separator << index, separator = ", "; };
        std::apply([&](auto... index) { (write(index), ...); }, list[k]);
        out << "]";
    }
    out << "]";
}

std::string Json(const MolecularMechanicsTopology& t)
{
    std::ostringstream out;
    out.precision(17);
    out << "{\"atoms\": [";
    const auto& atoms = t.GetAtoms();
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        const auto& a = atoms[i];
        out << (i ? ",\n  " : "\n  ") << "{\"name\": \"" << a.name << "\", \"type\": \"" << a.type
            << "\", \"charge\": " << a.charge << ", \"mass\": " << a.mass << ", \"segment\": \""
            << a.segment << "\", \"resname\": \"" << a.resname << "\", \"resid\": " << a.resid
            << "}";
    }
    out << "]";
    WriteList(out, "bonds", t.GetBonds());
    WriteList(out, "angles", t.GetAngles());
    WriteList(out, "dihedrals", t.GetDihedrals());
    WriteList(out, "impropers", t.GetImpropers());
    out << "}\n";
    return out.str();
}

MolecularMechanicsTopology Load(const std::string& path)
{
    MolecularMechanicsTopology t;
    t.LoadFromPSF(path);
    return t;
}

void Save(const std::string& out_dir, const std::string& name, const MolecularMechanicsTopology& t)
{
    t.SaveAsPSF(out_dir + "/" + name + ".psf");
    std::ofstream(out_dir + "/" + name + ".json") << Json(t);
}

void Edit(const std::string& data_dir, const std::string& out_dir)
{
    const MolecularMechanicsTopology aldehyde = Load(data_dir + "/charmm/acetaldehyde.psf");
    const MolecularMechanicsTopology hydroxyl = Load(data_dir + "/charmm/hydroxyl.psf");
    Save(out_dir, "acetaldehyde", aldehyde);
    Save(out_dir, "empty", MolecularMechanicsTopology());

    MolecularMechanicsTopology acid = aldehyde;  // the aldehyde H becomes a hydroxyl group
    acid.Mutate({6, 6}, hydroxyl, {{1, 0}});
    Save(out_dir, "acetic-acid", acid);

    MolecularMechanicsTopology chain = acid;  // ten acids, the last two as one self-merge
    for (int i = 0; i < 3; ++i) chain.Merge(acid);
    chain.Merge(hydroxyl);
    chain.Merge(chain);
    Save(out_dir, "merged", chain);

    MolecularMechanicsTopology ring = aldehyde;  // the hydroxyl O closes a ring with both carbons
    ring.Mutate({6, 6}, hydroxyl, {{1, 0}, {0, 0}});
    Save(out_dir, "ring-of-three", ring);

    MolecularMechanicsTopology start = aldehyde;  // the first atom replaced
    start.Mutate({0, 0}, hydroxyl, {{1, 0}, {1, 0}});
    Save(out_dir, "start-mutated", start);

    MolecularMechanicsTopology middle = chain;  // one acid replaced by a copy of the whole
    middle.Mutate({8, 15}, middle, {{7, 1}, {16, 0}, {3, 17}});
    Save(out_dir, "middle-mutated", middle);

    MolecularMechanicsTopology part = middle;
    std::vector<int> selection;
    for (int i = 40; i >= 0; i -= 3) selection.push_back(i);
    for (int i = 0; i < 30; ++i) selection.push_back(i);
    part.ExtractSubTopology(selection, part);
    Save(out_dir, "extracted", part);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "dump") {
        std::cout << Json(Load(args[1]));
        return 0;
    }
    if (args.size() == 3 && args[0] == "edit") {
        Edit(args[1], args[2]);
        return 0;
    }
    std::fprintf(stderr, "usage: mmtopology_edit edit DATA_DIR OUT_DIR | dump FILE.psf\n");
    return 2;
}

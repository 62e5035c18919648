// The engine's distances between the codes of one set, over the pairs a protocol takes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "code_set.h"

namespace xvpalm::calibrate {

enum class Protocol {
    all_pairs,  // every capture against every other: genuine within a subject, impostor across
    enrolment   // the first K captures of each subject merged, against every later capture of
                // its own subject (genuine) and every probe capture of the others (impostor)
};

struct Distances {
    std::vector<double> genuine, impostor;
    std::map<int, int> refusals;           // captures without a code, by code
    int enrolment_attempts = 0;            // enrolment protocol: subjects with K captures
    int enrolled = 0;
    std::map<int, int> enrolment_failures; // by the failing capture's or the merge's code

    void add(const Distances& other);      // pooled (the pairs stay within each set)
};

Distances measure_distances(const CodeSet& set, Protocol protocol, int enrolment_size,
                            int threads, bool progress);

// One line on the pairs the protocol takes.
std::string protocol_description(Protocol protocol, int enrolment_size);

}  // namespace xvpalm::calibrate

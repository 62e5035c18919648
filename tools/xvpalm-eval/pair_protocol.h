// Which pairs the 1:1 comparisons take.
#pragma once

namespace xvpalm::eval {

enum class PairProtocol {
    enrolment,  // every enrolled template against every probe capture
    all_pairs   // every capture against every other (its registration template against the
                // other's comparison template): every impostor pair a set holds
};

}  // namespace xvpalm::eval

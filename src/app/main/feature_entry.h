#pragma once

namespace orvale {
class Features;
}

// The one symbol the program looks up in the library of features.
extern "C" const orvale::Features* orvale_features();

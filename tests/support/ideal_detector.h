// The truth file read back, and the ideal detector of noncoherent FSK that it allows, as
// marbleton-curve has them (curve/truth.h, curve/ideal_decoder.h), under the tests' names.
#pragma once

#include "curve/ideal_decoder.h"
#include "curve/truth.h"

namespace test {

using curve::AwgnEbN0Db;
using curve::CsvFields;
using curve::DetectElements;
using curve::Detection;
using curve::NoncoherentFskAwgn;
using curve::NoncoherentFskRayleigh;
using curve::RayleighEbN0Db;
using curve::ReadTruth;
using curve::TruthRow;
using curve::TruthShape;

}  // namespace test

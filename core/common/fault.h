// The two kinds of error the core throws.
//
// A broken internal invariant is an InternalFault: the bindings report it to
// the host as PanicException, never as an ordinary error. A caller asking for
// something the contract does not allow (an unknown format name) gets a
// ContractError, which the bindings report as ValueError. Compressors do not
// throw for bad *content*: they pass it through and say why.
#pragma once

#include <stdexcept>
#include <string>

namespace pendrel {

class InternalFault : public std::runtime_error {
 public:
  explicit InternalFault(const std::string& message) : std::runtime_error(message) {}
};

class ContractError : public std::invalid_argument {
 public:
  explicit ContractError(const std::string& message) : std::invalid_argument(message) {}
};

}  // namespace pendrel

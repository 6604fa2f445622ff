#pragma once

#include "base/costuras.h"

// Saves the record of test seams and puts it back when it goes away, so a shortened limit
// or a replaced look-up never outlives the test that set it. AmbienteTeste holds one.
class CosturasDeTeste {
public:
    CosturasDeTeste() : m_salvas(costuras()) {}
    ~CosturasDeTeste() { costuras() = m_salvas; }
    CosturasDeTeste(const CosturasDeTeste&) = delete;
    CosturasDeTeste& operator=(const CosturasDeTeste&) = delete;

    Costuras* operator->() const { return &costuras(); }

private:
    Costuras m_salvas;
};

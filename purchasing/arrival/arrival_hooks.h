#pragma once

#include "forms/documents/engine.h"

// The save's rules of the goods receipt and the acceptance: the header needs the supplier, the
// department and the receiver (acceptor), and each line its quantity, batch and expiry as its
// drug's cost method and shelf life ask; the acceptance also refuses an expired batch and an
// accepted quantity above the arrived one. Their audit only marks the document.
namespace lumora::purchasing {

class ArrivalHooks : public documents::DocumentHooks
{
public:
    explicit ArrivalHooks(bool acceptance) : m_acceptance(acceptance) {}

    documents::Outcome checkHeader(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    QString checkLine(documents::DocumentEngine &engine, documents::SaveMode mode) override;

private:
    bool m_acceptance;
};

} // namespace lumora::purchasing

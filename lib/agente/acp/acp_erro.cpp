/*
 * Renders the error's text as UTF-8 once, at construction, so that what() need not allocate.
 */
#include "agente/acp/acp_erro.h"

using namespace Qt::Literals::StringLiterals;

AcpErro::AcpErro(qint64 codigoRpc, QString mensagem)
    : Erro(u"AcpErro("_s + QString::number(codigoRpc) + u")"_s, mensagem), m_codigoRpc(codigoRpc),
      m_mensagem(std::move(mensagem)) {
    m_textoUtf8 = texto().toUtf8();
}

QString AcpErro::texto() const {
    return u"AcpErro("_s + QString::number(m_codigoRpc) + u"): "_s + m_mensagem;
}

// The pointer is into this object's own buffer: copy the text to keep it past the exception's
// life.
const char* AcpErro::what() const noexcept {
    return m_textoUtf8.constData();
}

#include "agente/acp/acp_erro.h"

using namespace Qt::Literals::StringLiterals;

AcpErro::AcpErro(qint64 codigo_, QString mensagem_)
    : Erro(u"AcpErro("_s + QString::number(codigo_) + u")"_s, mensagem_), codigo(codigo_),
      mensagem(std::move(mensagem_)) {
    m_textoUtf8 = texto().toUtf8();
}

QString AcpErro::texto() const {
    return u"AcpErro("_s + QString::number(codigo) + u"): "_s + mensagem;
}

const char* AcpErro::what() const noexcept {
    return m_textoUtf8.constData();
}

#include "support/transporte_acp.h"

#include "base/erro.h"

#include <QJsonDocument>

TransporteAcp::TransporteAcp() {
    m_cliente = std::make_unique<AcpCliente>([this](const QString& linha) { m_logs << linha; });
    QObject::connect(m_cliente.get(), &AcpCliente::aviso, m_cliente.get(),
                     [this](const AcpAviso& a) { m_avisos << a; });
    QObject::connect(m_cliente.get(), &AcpCliente::aoMorrer, m_cliente.get(),
                     [this] { ++m_mortes; });
    m_cliente->conectar([this](const QByteArray& linha) {
        if (!m_erroDeEscrita.isEmpty())
            throw Erro(m_erroDeEscrita);
        if (!linha.endsWith('\n'))
            qFatal("transporte: line written without its line feed: %s", linha.constData());
        m_escritas << linha.chopped(1);
    });
}

QList<QJsonObject> TransporteAcp::mensagens() const {
    QList<QJsonObject> r;
    for (const QByteArray& l : m_escritas)
        r << QJsonDocument::fromJson(l).object();
    return r;
}

QList<QJsonObject> TransporteAcp::respostas() const {
    QList<QJsonObject> r;
    for (const QJsonObject& m : mensagens())
        if (m.contains(QStringLiteral("id")) && !m.contains(QStringLiteral("method")))
            r << m;
    return r;
}

void TransporteAcp::injetar(const QJsonObject& mensagem) {
    m_cliente->receber(QJsonDocument(mensagem).toJson(QJsonDocument::Compact) + '\n');
}

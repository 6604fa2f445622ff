/*
 * Replaces the agent's process with a transport held in memory. Lines the client writes are stored
 * and can be read back as JSON, while injected messages are emitted as if the agent had printed
 * them. Both ways of building a client wait for its start to finish before the test gets it.
 */
#include "support/transporte_acp.h"

#include "base/erro.h"
#include "support/esperar.h"

#include <QJsonDocument>

QCoro::Task<> TransporteNaMemoria::abrir() {
    if (m_erroAoAbrir)
        throw Erro(*m_erroAoAbrir);
    // This makes the function a coroutine, so the error above is kept in the task and surfaces
    // where it is awaited.
    co_return;
}

void TransporteNaMemoria::escrever(const QByteArray& linha) {
    // Checked before the write error: once closed, writes are dropped silently and do not throw.
    if (m_encerrado)
        return;
    if (!m_erroDeEscrita.isEmpty())
        throw Erro(m_erroDeEscrita);
    if (!linha.endsWith('\n'))
        qFatal("transporte: line written without its line feed: %s", linha.constData());
    m_escritas << linha.chopped(1);
}

QCoro::Task<> TransporteNaMemoria::encerrar() {
    m_encerrado = true;
    co_return;
}

QList<QJsonObject> TransporteNaMemoria::mensagens() const {
    QList<QJsonObject> r;
    for (const QByteArray& l : m_escritas)
        r << QJsonDocument::fromJson(l).object();
    return r;
}

QList<QJsonObject> TransporteNaMemoria::respostas() const {
    QList<QJsonObject> r;
    // A request has both keys and a notification only "method"; an "id" alone marks an answer.
    for (const QJsonObject& m : mensagens())
        if (m.contains(QStringLiteral("id")) && !m.contains(QStringLiteral("method")))
            r << m;
    return r;
}

void TransporteNaMemoria::injetar(const QJsonObject& mensagem) {
    // Compact JSON holds no line breaks, so the one added here is the message's only boundary.
    emit saida(QJsonDocument(mensagem).toJson(QJsonDocument::Compact) + '\n');
}

ClienteNaMemoria clienteNaMemoria(std::function<void(const QString&)> log) {
    auto transporte = std::make_unique<TransporteNaMemoria>();
    // The raw pointer is taken before the move hands ownership to the client, so it must not be
    // used after the client is gone.
    ClienteNaMemoria r{nullptr, transporte.get()};
    r.cliente = new AcpCliente(std::move(transporte), std::move(log));
    aguardar(r.cliente->iniciar());
    return r;
}

TransporteAcp::TransporteAcp() {
    auto transporte = std::make_unique<TransporteNaMemoria>();
    m_transporte = transporte.get();
    m_cliente = std::make_unique<AcpCliente>(std::move(transporte),
                                             [this](const QString& linha) { m_logs << linha; });
    // Connected before the start, so notices or a death during it are recorded too.
    QObject::connect(m_cliente.get(), &AcpCliente::aviso, m_cliente.get(),
                     [this](const AcpAviso& a) { m_avisos << a; });
    QObject::connect(m_cliente.get(), &AcpCliente::aoMorrer, m_cliente.get(),
                     [this] { ++m_mortes; });
    aguardar(m_cliente->iniciar());
}

QList<QJsonObject> comMetodo(const QList<QJsonObject>& mensagens, const QString& metodo) {
    QList<QJsonObject> r;
    for (const QJsonObject& m : mensagens)
        if (m.value(QLatin1String("method")).toString() == metodo)
            r << m;
    return r;
}

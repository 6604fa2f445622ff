// The exchange with the bridge host over loopback: state, end of turn and follow mode.
#include "agente/navegador/navegador.h"

#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/json_ordenado.h"
#include "maquina/ambiente.h"
#include "nucleo/analytics.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QTcpSocket>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using std::chrono::milliseconds;

namespace {

// The address file is a few dozen bytes; more than this is not the bridge's.
constexpr qint64 maxArquivoDoEndereco = 64 * 1024;

struct Endereco {
    QByteArray bytes;             // the file as read, to tell it from a newer announcement
    std::optional<quint16> porta; // none for a number that is no TCP port
    QJsonValue token;
};

// navegador.json when it is an object with a number "porta" (a fraction is truncated).
std::optional<Endereco> lerEndereco(const QString& arquivo) {
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    Endereco e;
    e.bytes = f.read(maxArquivoDoEndereco + 1);
    if (e.bytes.size() > maxArquivoDoEndereco)
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(e.bytes).object();
    const QJsonValue porta = o.value(u"porta"_s);
    if (!porta.isDouble())
        return std::nullopt;
    const double p = std::trunc(porta.toDouble());
    if (p >= 1 && p <= 65535)
        e.porta = quint16(p);
    e.token = o.value(u"token"_s);
    return e;
}

QByteArray apresentacao(const QJsonValue& token) {
    return JsonOrdenado::objeto().com(u"id"_s, 1).com(u"token"_s, token).compacto() + '\n';
}

bool ok(const std::optional<QJsonObject>& resposta) {
    return resposta && resposta->value(u"ok"_s) == QJsonValue(true);
}

// One connection to the bridge, line by line, each wait bounded.
class Conexao {
public:
    Conexao() { m_s.setReadBufferSize(Navegador::limiteDaLinha + 1); }

    QCoro::Task<bool> conectar(std::optional<quint16> porta, milliseconds limite) {
        if (!porta)
            co_return false;
        m_s.connectToHost(QHostAddress(QHostAddress::LocalHost), *porta);
        if (m_s.state() == QAbstractSocket::ConnectingState) {
            PrimeiroDe corrida;
            corrida.sinal(1, &m_s, &QAbstractSocket::connected);
            corrida.sinal(1, &m_s, &QAbstractSocket::errorOccurred);
            corrida.prazo(2, limite);
            co_await corrida;
        }
        co_return m_s.state() == QAbstractSocket::ConnectedState;
    }

    void enviar(const QByteArray& linha) { m_s.write(linha); }

    // The next line as a JSON object; none when the bridge closed the connection or said
    // nothing in time, or when the line is too long, not UTF-8 or not an object.
    QCoro::Task<std::optional<QJsonObject>> proximoObjeto(milliseconds limite) {
        const QDeadlineTimer prazo(limite);
        while (!m_s.canReadLine()) {
            // A full buffer without a line end: the line is longer than we take.
            if (m_s.bytesAvailable() > Navegador::limiteDaLinha ||
                m_s.state() != QAbstractSocket::ConnectedState || prazo.hasExpired())
                co_return std::nullopt;
            PrimeiroDe corrida;
            corrida.sinal(1, &m_s, &QIODevice::readyRead);
            corrida.sinal(1, &m_s, &QAbstractSocket::disconnected);
            corrida.sinal(1, &m_s, &QAbstractSocket::errorOccurred);
            corrida.prazo(2, std::chrono::ceil<milliseconds>(prazo.remainingTimeAsDuration()));
            co_await corrida;
        }
        const QByteArray linha = m_s.readLine().chopped(1);
        if (linha.size() > Navegador::limiteDaLinha)
            co_return std::nullopt;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        (void)utf8.decode(linha);
        if (utf8.hasError())
            co_return std::nullopt;
        QJsonParseError erro;
        const QJsonDocument doc = QJsonDocument::fromJson(linha, &erro);
        if (erro.error != QJsonParseError::NoError || !doc.isObject())
            co_return std::nullopt;
        co_return doc.object();
    }

private:
    QTcpSocket m_s;
};

// The last state reported in this run; none before the first report.
std::optional<EstadoChrome>& ultimoEstado() {
    static std::optional<EstadoChrome> e;
    return e;
}

} // namespace

QString Navegador::arquivoDoEndereco() {
    return Ambiente::pastaCasa() + u"/.tolvendo/navegador.json"_s;
}

QCoro::Task<std::optional<QJsonObject>> Navegador::_pedir(QString cmd, QJsonObject args) {
    const milliseconds limite = costuras().limiteDaPonte;
    std::optional<QJsonObject> resultado;
    bool conferir = true;
    if (const std::optional<Endereco> endereco = lerEndereco(arquivoDoEndereco())) {
        // Closed when it goes out of scope, before the check opens one of its own.
        Conexao c;
        if (co_await c.conectar(endereco->porta, limite)) {
            c.enviar(apresentacao(endereco->token));
            if (ok(co_await c.proximoObjeto(limite))) {
                c.enviar(JsonOrdenado::objeto()
                             .com(u"id"_s, 2)
                             .com(u"cmd"_s, cmd)
                             .com(u"args"_s, args)
                             .compacto() +
                         '\n');
                const std::optional<QJsonObject> resposta = co_await c.proximoObjeto(limite);
                if (ok(resposta)) {
                    conferir = false;
                    const QJsonValue r = resposta->value(u"resultado"_s);
                    if (r.isObject())
                        resultado = r.toObject();
                } else if (resposta) {
                    // A refusal of the command; only "no extension" may mean a bridge gone.
                    conferir = resposta->value(u"erro"_s) == QJsonValue(u"sem_extensao"_s);
                }
            }
        }
    }
    if (conferir)
        co_await _limparEnderecoSujo();
    co_return resultado;
}

QCoro::Task<> Navegador::_limparEnderecoSujo() {
    const QString arquivo = arquivoDoEndereco();
    // A file we cannot read as an address is not ours to judge: it stays.
    const std::optional<Endereco> endereco = lerEndereco(arquivo);
    if (!endereco)
        co_return;
    const milliseconds limite = costuras().limiteDaConferenciaDaPonte;
    bool vivo = false;
    {
        Conexao c;
        if (co_await c.conectar(endereco->porta, limite)) {
            c.enviar(apresentacao(endereco->token));
            vivo = ok(co_await c.proximoObjeto(limite));
        }
    }
    if (vivo)
        co_return;
    // A bridge that started meanwhile has announced itself anew: only the file we checked
    // goes.
    const std::optional<Endereco> agora = lerEndereco(arquivo);
    if (agora && agora->bytes == endereco->bytes)
        QFile::remove(arquivo);
}

void Navegador::_medir(EstadoChrome estado, const QString& versao) {
    if (ultimoEstado() == estado)
        return;
    ultimoEstado() = estado;
    if (estado == EstadoChrome::semExtensao)
        Analytics::evento(u"extensao_desligada"_s);
    else
        Analytics::evento(u"extensao_ligada"_s, {{u"versao_extensao"_s, versao}});
}

QCoro::Task<SituacaoDoNavegador> Navegador::situacao() {
    const std::optional<QJsonObject> r = co_await _pedir(u"estado"_s);
    const QJsonValue extensao = r ? r->value(u"extensao"_s) : QJsonValue();
    if (!r || r->value(u"conectado"_s) != QJsonValue(true) || !extensao.isObject()) {
        _medir(EstadoChrome::semExtensao, QString());
        co_return SituacaoDoNavegador{};
    }
    const QJsonObject e = extensao.toObject();
    SituacaoDoNavegador s;
    s.estado =
        e.value(u"pausado"_s) == QJsonValue(true) ? EstadoChrome::pausado : EstadoChrome::ligado;
    _medir(s.estado, e.value(u"versao"_s).toString());
    s.seguir = e.value(u"seguir"_s) == QJsonValue(true);
    const QJsonValue seguiuEm = e.value(u"seguiuEm"_s);
    // Beyond 2^63 milliseconds is no time at all; the cast would be undefined.
    if (seguiuEm.isDouble() && seguiuEm.toDouble() > 0 && seguiuEm.toDouble() < 9.2e18)
        s.seguiuEm = qint64(std::trunc(seguiuEm.toDouble()));
    co_return s;
}

QCoro::Task<EstadoChrome> Navegador::estado() {
    const SituacaoDoNavegador s = co_await situacao();
    co_return s.estado;
}

QCoro::Task<bool> Navegador::marcar() {
    QJsonObject args{{u"pronto"_s, true}};
    const std::optional<QJsonObject> r = co_await _pedir(u"marcar"_s, std::move(args));
    co_return r && r->contains(u"grupo"_s) && !r->value(u"grupo"_s).isNull();
}

QCoro::Task<std::optional<bool>> Navegador::definirSeguir(bool ligado) {
    QJsonObject args{{u"ligado"_s, ligado}};
    const std::optional<QJsonObject> r = co_await _pedir(u"seguir"_s, std::move(args));
    if (!r || !r->value(u"seguir"_s).isBool())
        co_return std::nullopt;
    co_return r->value(u"seguir"_s).toBool();
}

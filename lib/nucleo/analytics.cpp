#include "nucleo/analytics.h"

#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/json_ordenado.h"
#include "base/relogio.h"
#include "nucleo/api.h"
#include "nucleo/guardar.h"
#include "nucleo/pacote.h"
#include "plataforma/sistema.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QSysInfo>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype maxPropriedades = 6;
constexpr qsizetype maxTexto = 64;
constexpr qsizetype maxFila = 200;
constexpr qsizetype filaQueEnvia = 20;
constexpr qsizetype maxLote = 60;
constexpr qsizetype maxSistema = 34;

const QString chaveLigado = u"analytics_ligado"_s;
const QString chaveFila = u"analytics_fila"_s;
const QString chaveInstancia = u"analytics_instancia"_s;

// The whole vocabulary: each event with the properties it may carry.
const QHash<QString, QStringList>& listaDeEventos() {
    static const QHash<QString, QStringList> lista{
        {u"app_aberto"_s, {u"tela"_s, u"plano"_s}},
        {u"login"_s, {u"meio"_s}},
        {u"login_falhou"_s, {u"codigo"_s}},
        {u"pareado"_s, {}},
        {u"despareado"_s, {}},
        {u"tela_aberta"_s, {u"tela"_s}},
        {u"conversa_iniciada"_s, {u"modelo"_s, u"esforco"_s}},
        {u"turno_ok"_s, {u"modelo"_s, u"ms"_s, u"tokens"_s, u"ferramentas"_s}},
        {u"turno_erro"_s, {u"codigo"_s, u"etapa"_s}},
        {u"projeto_criado"_s, {}},
        {u"publicado"_s, {}},
        {u"previa_aberta"_s, {}},
        {u"atualizacao_vista"_s, {u"de"_s, u"para"_s}},
        {u"atualizacao_instalada"_s, {u"para"_s}},
        {u"atualizacao_falhou"_s, {u"codigo"_s}},
        {u"extensao_ligada"_s, {u"versao_extensao"_s}},
        {u"extensao_desligada"_s, {}},
        {u"navegador_usado"_s, {u"acao"_s}},
        {u"voz_usada"_s, {u"modo"_s}},
        {u"erro"_s, {u"codigo"_s, u"onde"_s}},
    };
    return lista;
}

struct Evento {
    // Tells queued events apart, so a send removes the ones it sent and no others.
    quint64 serie = 0;
    QJsonValue nome;
    JsonOrdenado props;
    QJsonValue em;

    JsonOrdenado naFila() const {
        return JsonOrdenado::objeto().com(u"nome"_s, nome).com(u"props"_s, props).com(u"em"_s, em);
    }
};

struct Estado {
    bool ligado = true;
    QList<Evento> fila;
    quint64 proximaSerie = 1;
    QString instancia;
    QString versao;
    QString sistema;
    QPointer<QTimer> timer;
    bool enviando = false;
    bool iniciado = false;
    // Events queued since the queue was last written to the file.
    qsizetype naoGravados = 0;
    // Bumped by fechar(): work that was suspended across it leaves the new state alone.
    quint64 geracao = 0;
};

Estado& estado() {
    static Estado e;
    return e;
}

QString textoDaFila() {
    JsonOrdenado lista = JsonOrdenado::lista();
    for (const Evento& ev : estado().fila)
        lista.mais(ev.naFila());
    return QString::fromUtf8(lista.compacto());
}

// A failed store keeps the queue in memory; the next change stores it whole again.
QCoro::Task<> persistir() {
    estado().naoGravados = 0;
    try {
        co_await Guardar::definirTexto(chaveFila, textoDaFila());
    } catch (...) {
    }
}

// Writes the queue when the file lacks some of it. Called per batch of events and per period,
// so that a burst of events does not rewrite the settings file for each; the exit writes the
// rest (Guardar::gravarAdiados). A failed write is tried again at the next call.
QCoro::Task<> gravarFila() {
    estado().naoGravados = 0;
    try {
        co_await Guardar::gravarAdiados();
    } catch (...) {
    }
}

void ligarTimer() {
    Estado& e = estado();
    if (e.timer || !QCoreApplication::instance())
        return;
    e.timer = new QTimer(QCoreApplication::instance());
    QObject::connect(e.timer, &QTimer::timeout, [] {
        rodarSolto(gravarFila(), u"analytics"_s);
        rodarSolto(Analytics::enviarAgora(), u"analytics"_s);
    });
    e.timer->start(costuras().intervaloDaAnalytics);
}

void pararTimer() {
    delete estado().timer.data();
}

QString novaInstancia() {
    QByteArray bytes(16, '\0');
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toHex());
}

void lerMaquina() {
    Estado& e = estado();
    e.versao = InfoDoPacote::daBuild().versaoCompleta();
    e.sistema = Analytics::descreverSistema(QSysInfo::prettyProductName());
}

std::optional<QJsonValue> valorPermitido(const QJsonValue& v) {
    if (v.isBool() || v.isDouble())
        return v;
    if (v.isString()) {
        const QString texto = v.toString().trimmed();
        if (!texto.isEmpty())
            return QJsonValue(texto.left(maxTexto));
    }
    return std::nullopt;
}

} // namespace

bool Analytics::ligado() {
    return estado().ligado;
}

QCoro::Task<> Analytics::iniciar() {
    Estado& e = estado();
    if (e.iniciado)
        co_return;
    e.iniciado = true;
    const quint64 geracao = e.geracao;

    co_await Guardar::iniciar();
    e.ligado = Guardar::lerBooleano(chaveLigado);
    e.instancia = Guardar::texto(chaveInstancia);
    if (e.instancia.isEmpty()) {
        e.instancia = novaInstancia();
        try {
            co_await Guardar::definirTexto(chaveInstancia, e.instancia);
        } catch (...) {
            // Kept for this run; the store has logged why it could not write.
        }
        if (estado().geracao != geracao)
            co_return;
    }

    // A stored queue that does not decode is dropped; elements that are not events are skipped.
    const QString guardada = Guardar::texto(chaveFila);
    if (!guardada.isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(guardada.toUtf8());
        for (const QJsonValue& item : doc.array()) {
            if (!item.isObject())
                continue;
            const QJsonObject o = item.toObject();
            e.fila << Evento{e.proximaSerie++, o.value(u"nome"_s),
                             JsonOrdenado(o.value(u"props"_s)), o.value(u"em"_s)};
        }
    }
    if (e.ligado)
        ligarTimer();
}

void Analytics::evento(const QString& nome, const Propriedades& props) {
    Estado& e = estado();
    if (!e.ligado)
        return;
    const auto permitidas = listaDeEventos().constFind(nome);
    if (permitidas == listaDeEventos().cend())
        return;

    JsonOrdenado tomadas = JsonOrdenado::objeto();
    for (const auto& [chave, valor] : props) {
        if (!permitidas->contains(chave) || tomadas.tamanho() >= maxPropriedades)
            continue;
        if (const auto v = valorPermitido(valor))
            tomadas.com(chave, *v);
    }
    e.fila << Evento{e.proximaSerie++, nome, std::move(tomadas), QJsonValue(Relogio::epochMs())};
    while (e.fila.size() > maxFila)
        e.fila.removeFirst();

    // Mirrored into the setting at once; the file takes it once a batch has gathered.
    Guardar::definirTextoAdiado(chaveFila, textoDaFila());
    if (++e.naoGravados >= filaQueEnvia)
        rodarSolto(gravarFila(), u"analytics"_s);
    if (e.fila.size() >= filaQueEnvia)
        rodarSolto(enviarAgora(), u"analytics"_s);
}

QCoro::Task<> Analytics::enviarAgora() {
    Estado& e = estado();
    if (e.enviando || !e.ligado || e.fila.isEmpty() || !(Api::temSessao() || Api::temChave()))
        co_return;
    e.enviando = true;
    const quint64 geracao = e.geracao;
    const QList<Evento> lote = e.fila.mid(0, maxLote);

    try {
        if (e.versao.isEmpty() || e.sistema.isEmpty())
            lerMaquina();
        JsonOrdenado eventos = JsonOrdenado::lista();
        for (const Evento& ev : lote)
            eventos.mais(JsonOrdenado::objeto().com(u"nome"_s, ev.nome).com(u"props"_s, ev.props));
        JsonOrdenado corpo = JsonOrdenado::objeto()
                                 .com(u"acao"_s, u"evento"_s)
                                 .com(u"versao"_s, e.versao)
                                 .com(u"sistema"_s, e.sistema)
                                 .com(u"instancia"_s, e.instancia)
                                 .com(u"eventos"_s, std::move(eventos));
        OpcoesPedido opcoes;
        opcoes.corpo = std::move(corpo);
        opcoes.silencioso = true;
        opcoes.tempoMax = costuras().limiteDaAnalytics;
        co_await Api::pedir(u"app.php"_s, std::move(opcoes));

        if (estado().geracao == geracao) {
            // Events may have been dropped at the cap, and others queued, while the batch
            // travelled: remove what was sent and is still here, never a count from the front.
            QSet<quint64> enviados;
            for (const Evento& ev : lote)
                enviados.insert(ev.serie);
            e.fila.removeIf([&](const Evento& ev) { return enviados.contains(ev.serie); });
            co_await persistir();
        }
    } catch (...) {
        // The events stay queued for a later send.
    }
    if (estado().geracao == geracao)
        e.enviando = false;
}

QCoro::Task<> Analytics::definirLigado(bool ligado) {
    Estado& e = estado();
    const quint64 geracao = e.geracao;
    e.ligado = ligado;
    try {
        co_await Guardar::definirBooleano(chaveLigado, ligado);
    } catch (...) {
    }
    if (estado().geracao != geracao)
        co_return;
    if (ligado) {
        ligarTimer();
        co_return;
    }
    e.fila.clear();
    e.naoGravados = 0;
    pararTimer();
    try {
        co_await Guardar::definirTexto(chaveFila, QString());
    } catch (...) {
    }
}

QString Analytics::descreverSistema(const QString& descricao) {
    return (Plataforma::sistema() + u' ' + descricao.simplified().left(maxSistema)).trimmed();
}

void Analytics::fechar() {
    pararTimer();
    const quint64 geracao = estado().geracao + 1;
    estado() = Estado{};
    estado().geracao = geracao;
}

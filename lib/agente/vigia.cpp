/*
 * Watches one prompt attempt and announces once when it looks stuck. Signs of life and tool calls
 * move two clocks, the last signal and the start of the current model call, and a timer runs
 * conferir() to compare both with their limits. A passed call ceiling ends the attempt directly; a
 * long silence goes to the judge, with regra() as the fallback. The judge is awaited, so state can
 * change or the object can vanish meanwhile, and conferir() checks for both afterwards. desligar()
 * is final: ligar() does nothing after it.
 */
#include "agente/vigia.h"

#include "base/assincrono.h"
#include "base/relogio.h"
#include "nucleo/api.h"
#include "nucleo/config_remota.h"
#include "nucleo/leitura_json.h"

#include <QJsonArray>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

using namespace Qt::Literals::StringLiterals;
using std::chrono::milliseconds;

namespace {

// Seconds (a JSON number) as milliseconds, rounded, at least `piso`. Far beyond any real
// limit the value is capped, so the conversion cannot overflow.
std::optional<milliseconds> duracao(const QJsonValue& v, milliseconds piso) {
    // A missing key lands here too, so the caller can tell "not set" from a value raised to the
    // floor: 30 with a floor of 60000 gives 60000 ms.
    if (!v.isDouble())
        return std::nullopt;
    const double ms = std::round(v.toDouble() * 1000.0);
    constexpr double teto = 1e15; // about 31 700 years
    const qint64 valor = std::isfinite(ms) ? qint64(std::clamp(ms, -teto, teto)) : qint64(teto);
    return std::max(milliseconds(valor), piso);
}

} // namespace

ConfigVigia ConfigVigia::doJson(const QJsonObject& secao) {
    ConfigVigia c;
    // Silence falls back to three minutes when absent, while an absent chamada_s stays empty and
    // means no ceiling.
    c.silencio = duracao(secao.value(u"silencio_s"_s), piso).value_or(milliseconds(180000));
    c.chamada = duracao(secao.value(u"chamada_s"_s), pisoChamada);
    const QJsonValue reserva = secao.value(u"reserva"_s);
    if (reserva.isArray()) {
        for (const QJsonValue& item : reserva.toArray())
            c.reserva << textoDeJson(item);
    }
    return c;
}

std::optional<ConfigVigia> ConfigVigia::atual() {
    const auto& secao = ConfigRemota::atual().vigia();
    if (!secao)
        return std::nullopt;
    return doJson(*secao);
}

Vigia::Juiz Vigia::juizDoServico() {
    return &Api::vigia;
}

Vigia::Vigia(milliseconds silencio, std::optional<milliseconds> tetoDaChamada, Juiz juiz,
             std::function<bool()> pausado, std::function<void(const QString&)> log,
             milliseconds intervalo, QObject* pai)
    : QObject(pai), m_silencio(silencio), m_intervalo(intervalo), m_teto(tetoDaChamada),
      m_juiz(std::move(juiz)), m_pausado(std::move(pausado)), m_log(std::move(log)),
      m_ultimoSinal(Relogio::epochMs()) {
    if (!m_log)
        m_log = [](const QString&) {};
}

Vigia::~Vigia() {
    delete m_timer.data();
}

void Vigia::ligar() {
    if (m_desligado || m_timer)
        return;
    // Time spent between construction and this call must not count as silence.
    m_ultimoSinal = Relogio::epochMs();
    m_inicioDaChamada = m_ultimoSinal;
    auto* timer = new QTimer(this);
    // setInterval takes an int, so a longer interval is cut to INT_MAX instead of wrapping.
    timer->setInterval(int(std::clamp<qint64>(m_intervalo.count(), 1, INT_MAX)));
    connect(timer, &QTimer::timeout, this, [this] { rodarSolto(conferir(), u"vigia"_s); });
    m_timer = timer;
    timer->start();
}

void Vigia::desligar() {
    // Set even when no timer was ever started, so a later ligar() is refused as well.
    m_desligado = true;
    if (m_timer) {
        m_timer->stop();
        // Deleted later because a check started by this timer's own timeout can lead here;
        // clearing the pointer makes ligado() false at once.
        m_timer->deleteLater();
        m_timer = nullptr;
    }
}

void Vigia::sinal(const QString& texto) {
    m_ultimoSinal = Relogio::epochMs();
    if (texto.isEmpty())
        return;
    // A repeat of the newest text has already refreshed the time above; storing it again would
    // push older signals out of the report.
    if (!m_ultimos.isEmpty() && m_ultimos.last() == texto)
        return;
    m_ultimos.append(texto);
    while (m_ultimos.size() > maxUltimos)
        m_ultimos.removeFirst();
}

qsizetype Vigia::_indiceAberta(const QString& id) const {
    for (qsizetype i = 0; i < m_abertas.size(); ++i) {
        if (m_abertas[i].first == id)
            return i;
    }
    return -1;
}

void Vigia::ferramenta(const QString& id, const QString& titulo, bool rodando) {
    const qsizetype i = _indiceAberta(id);
    QString nome = titulo;
    if (nome.isEmpty())
        nome = i >= 0 ? m_abertas[i].second : u"ferramenta"_s;

    if (rodando) {
        // A changed title on a running call counts as new and is reported again; an unchanged one
        // only refreshes the time.
        const bool nova = i < 0 || m_abertas[i].second != nome;
        if (i < 0)
            m_abertas.append({id, nome});
        else
            m_abertas[i].second = nome;
        // A tool runs: the model is not being waited on until it ends.
        m_inicioDaChamada.reset();
        sinal(nova ? u"começou "_s + nome : QString());
        return;
    }
    // The title recorded while the call ran wins over the one that comes with its end.
    const QString registrado = i >= 0 ? m_abertas.takeAt(i).second : nome;
    if (m_abertas.isEmpty())
        m_inicioDaChamada = Relogio::epochMs(); // the model takes over again
    sinal(u"terminou "_s + registrado);
}

QString Vigia::regra() const {
    return m_abertas.isEmpty() ? u"travado"_s : u"andando"_s;
}

JsonOrdenado Vigia::info() const {
    QStringList titulos;
    for (const auto& [id, titulo] : m_abertas)
        titulos << titulo;
    const qint64 passou = std::max<qint64>(0, Relogio::epochMs() - m_ultimoSinal);
    return JsonOrdenado::objeto()
        .com(u"segundos"_s, passou / 1000)
        .com(u"ferramenta"_s, titulos.join(u" | "_s))
        .com(u"ultimos"_s, QJsonArray::fromStringList(m_ultimos));
}

void Vigia::_travar() {
    desligar();
    if (m_travado)
        return;
    m_travado = true;
    emit travou();
}

QCoro::Task<> Vigia::conferir() {
    if (m_desligado || m_consultando || m_travado)
        co_return;
    const qint64 agora = Relogio::epochMs();

    // A person deciding on a permission question is not a stuck model.
    if (m_pausado && m_pausado()) {
        // Both clocks follow the question, so counting restarts from the last check that still
        // found it open.
        m_ultimoSinal = agora;
        if (m_inicioDaChamada)
            m_inicioDaChamada = agora;
        co_return;
    }

    // Text signals do not move m_inicioDaChamada, so a call that keeps producing chunks still
    // meets this ceiling.
    if (m_teto && m_inicioDaChamada && m_abertas.isEmpty() &&
        agora - *m_inicioDaChamada >= m_teto->count()) {
        m_log(u"uma chamada à IA passou de %1 s sem terminar → travado (teto da chamada)"_s.arg(
            m_teto->count() / 1000));
        _travar();
        co_return;
    }

    if (agora - m_ultimoSinal < m_silencio.count())
        co_return;

    // Raised before the await: timer ticks during the judge's answer return at the top instead of
    // asking again.
    m_consultando = true;
    ++m_consultas;
    const JsonOrdenado relatorio = info();
    std::optional<QJsonObject> resposta;
    auto vivo = guarda(this);
    if (m_juiz) {
        const Juiz juiz = m_juiz; // kept by this frame: the watchdog may go while it waits
        try {
            resposta = co_await juiz(relatorio);
        } catch (...) {
            resposta.reset(); // the rule decides
        }
    }
    // The object may have been destroyed during the await, so no member is touched before this
    // test.
    if (!vivo)
        co_return;

    QString veredito;
    QString fonte;
    const QJsonValue estado = resposta ? resposta->value(u"estado"_s) : QJsonValue();
    // Any other word, a non-string or no answer leaves the verdict to the rule.
    if (estado.isString() &&
        (estado.toString() == u"travado"_s || estado.toString() == u"andando"_s)) {
        veredito = estado.toString();
        const QJsonValue f = resposta->value(u"fonte"_s);
        fonte = LerJson::ausente(f) ? u"?"_s : textoDeJson(f);
    } else {
        veredito = regra();
        fonte = u"regra"_s;
    }
    m_consultando = false;
    if (m_desligado)
        co_return; // the attempt ended while the judge thought

    const QJsonObject lido = relatorio.paraValor().toObject();
    const QString ferramentas = lido.value(u"ferramenta"_s).toString();
    QString linha = u"calado há %1 s"_s.arg(lido.value(u"segundos"_s).toInteger());
    linha += ferramentas.isEmpty() ? u" sem ferramenta rodando"_s
                                   : u" com \""_s + ferramentas + u"\" rodando"_s;
    linha += u" → "_s + veredito + u" ("_s + fonte + u")"_s;
    m_log(linha);

    // A verdict of "andando" restarts the silence, so the judge is asked again only after another
    // full m_silencio without signals.
    if (veredito == u"travado"_s)
        _travar();
    else
        m_ultimoSinal = Relogio::epochMs();
}

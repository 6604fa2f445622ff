#include "voz/alto_falante_real.h"

#include "voz/microfone_real.h"
#include "voz/portao_de_voz.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QSoundEffect>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr int taxa = 24000;
constexpr double volumeDaAbertura = 0.7;
constexpr double volumeDaAberturaBaixo = 0.25;
// 180 ms of silence at 24 kHz: the end of a turn plays out instead of stopping mid-word.
constexpr int bytesDoFimDeTurno = 8640;
// What the sink keeps ahead of the ear: small, so its processed time is close to what is heard.
constexpr int bytesNoBufferDaSaida = taxa * 2 / 10;

QAudioFormat formatoDaFala() {
    QAudioFormat formato;
    formato.setSampleRate(taxa);
    formato.setChannelCount(1);
    formato.setSampleFormat(QAudioFormat::Int16);
    return formato;
}

} // namespace

// The stream a sink pulls from: bytes appended at the end, read from the front, read bytes
// released. An empty read is an underrun, not an end: the sink idles and pulls again.
class FluxoDePcm : public QIODevice {
public:
    explicit FluxoDePcm(qint64 limite) : m_limite(limite) { open(QIODevice::ReadOnly); }

    void acrescentar(const QByteArray& bytes) {
        if (guardados() + bytes.size() > m_limite)
            throw std::length_error("o fluxo passaria de " + std::to_string(m_limite) + " bytes");
        m_dados.append(bytes);
        emit readyRead();
    }
    qint64 guardados() const { return m_dados.size() - m_lidos; }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return guardados() + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* destino, qint64 maximo) override {
        const qint64 n = std::min(maximo, guardados());
        if (n <= 0)
            return 0;
        std::copy_n(m_dados.constData() + m_lidos, n, destino);
        m_lidos += n;
        // Release what was read once it is the larger half, so appends stay cheap.
        if (m_lidos > m_dados.size() / 2) {
            m_dados.remove(0, m_lidos);
            m_lidos = 0;
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 m_limite;
    QByteArray m_dados;
    qint64 m_lidos = 0;
};

AltoFalanteReal::AltoFalanteReal(std::function<double()> consumido, QObject* pai)
    : SaidaDeAudio(pai), m_consumidoFixo(std::move(consumido)) {
    // The canceller needs the speech it hears back routed through it, and the first of the
    // two devices made sets the process's sound context.
    MicrofoneReal::pedirCancelamentoDeEco();
}

AltoFalanteReal::~AltoFalanteReal() {
    m_voz.reset();
    m_fonte.reset();
}

const QIODevice* AltoFalanteReal::fonte() const {
    return m_fonte.get();
}

QCoro::Task<> AltoFalanteReal::preparar() {
    if (!m_iniciado) {
        if (!m_consumidoFixo && QMediaDevices::defaultAudioOutput().isNull())
            throw ErroDeAudio(QStringLiteral("audio"), QStringLiteral("nenhuma saída de áudio"));
        m_iniciado = true;
    }
    co_return;
}

void AltoFalanteReal::tocarAbertura() {
    if (!m_iniciado)
        return;
    if (!m_abertura) {
        m_abertura = std::make_unique<QSoundEffect>();
        QSoundEffect* som = m_abertura.get();
        connect(som, &QSoundEffect::statusChanged, this, [som] {
            if (som->status() == QSoundEffect::Error)
                qInfo("voz: som da abertura não tocou: %s",
                      qPrintable(QStringLiteral("não carregou ") + som->source().toString()));
        });
        som->setSource(QUrl(QStringLiteral("qrc:/assets/voz/abertura.wav")));
    }
    // Played once loaded when not yet; lowering it before then still counts.
    m_abertura->setVolume(volumeDaAbertura);
    m_abertura->play();
    m_vozDaAbertura = m_abertura.get();
}

void AltoFalanteReal::tocar(const QByteArray& bytes) {
    if (!m_iniciado || bytes.isEmpty())
        return;
    if (m_vozDaAbertura) {
        QSoundEffect* abertura = m_vozDaAbertura;
        m_vozDaAbertura = nullptr;
        abertura->setVolume(volumeDaAberturaBaixo);
    }
    try {
        if (!m_fonte) {
            m_fonte = std::make_unique<FluxoDePcm>(limiteDoFluxo);
            m_segundos = 0;
            m_marcas.clear();
        }
        m_fonte->acrescentar(bytes);
        m_segundos += double(bytes.size()) / 2 / taxa;
        m_marcas.push_back({m_segundos, PortaoDeVoz::rmsDe(bytes)});
        if (!m_voz && !m_consumidoFixo && m_segundos >= antesDeTocar)
            _abrirVoz();
    } catch (const std::exception& e) {
        qInfo("voz: alto-falante recusou o pedaço: %s", e.what());
    }
}

// A new sink per stream, so that its processed time starts at 0 with the stream.
void AltoFalanteReal::_abrirVoz() {
    auto voz = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), formatoDaFala());
    voz->setBufferSize(bytesNoBufferDaSaida);
    voz->start(m_fonte.get());
    if (voz->error() != QAudio::NoError && voz->error() != QAudio::UnderrunError)
        throw std::runtime_error("a saída não abriu (erro " + std::to_string(int(voz->error())) +
                                 ")");
    m_voz = std::move(voz);
}

void AltoFalanteReal::encerrarTurno() {
    if (m_fonte)
        tocar(QByteArray(bytesDoFimDeTurno, '\0'));
}

void AltoFalanteReal::calar() {
    auto fonte = std::move(m_fonte);
    auto voz = std::move(m_voz);
    m_segundos = 0;
    m_marcas.clear();
    if (!fonte || !m_iniciado)
        return;
    if (voz) {
        voz->stop();
        voz.reset();
    }
    fonte.reset();
}

QCoro::Task<> AltoFalanteReal::descartar() {
    calar();
    m_vozDaAbertura = nullptr;
    if (m_abertura)
        m_abertura->stop();
    m_abertura.reset();
    m_iniciado = false;
    co_return;
}

double AltoFalanteReal::_consumido() const {
    if (!m_fonte || !m_iniciado)
        return 0;
    if (m_consumidoFixo)
        return m_consumidoFixo();
    if (!m_voz)
        return 0;
    // A sink that broke tells nothing more: count everything queued as heard.
    if (m_voz->error() == QAudio::OpenError || m_voz->error() == QAudio::IOError ||
        m_voz->error() == QAudio::FatalError)
        return m_segundos;
    return double(m_voz->processedUSecs()) / 1e6;
}

bool AltoFalanteReal::tocando() {
    return m_fonte && m_segundos - _consumido() > 0.02;
}

double AltoFalanteReal::nivel() {
    if (!m_fonte)
        return 0;
    const double c = _consumido();
    // A buffer whose end has been reached is heard: the sink's time stops exactly at the end
    // of the stream, and a strict comparison would leave the last level on for good.
    while (m_marcas.size() > 1 && m_marcas.front().fimS <= c)
        m_marcas.pop_front();
    if (m_marcas.empty() || m_marcas.front().fimS <= c)
        return 0;
    return std::clamp(m_marcas.front().rms * 4, 0.0, 1.0);
}

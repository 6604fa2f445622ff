#include "voz/microfone_real.h"

#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>

namespace {

// Samples the recorder keeps between reads.
constexpr int amostrasNoBuffer = 1024;

QAudioFormat formatoDoMicrofone() {
    QAudioFormat formato;
    formato.setSampleRate(16000);
    formato.setChannelCount(1);
    formato.setSampleFormat(QAudioFormat::Int16);
    return formato;
}

} // namespace

// PulseAudio (and PipeWire's PulseAudio layer) routes a stream through its echo canceller
// when the stream says "filter.want" = "echo-cancel". Qt gives no access to a stream's
// properties; libpulse merges PULSE_PROP into the client's, which the server copies onto
// each stream. It is read when Qt makes its one PulseAudio context, so it must be set before
// the first use of the sound devices in the process.
void MicrofoneReal::pedirCancelamentoDeEco() {
    QByteArray propriedades = qgetenv("PULSE_PROP");
    if (propriedades.contains("filter.want"))
        return;
    if (!propriedades.isEmpty())
        propriedades += ' ';
    propriedades += "filter.want=echo-cancel";
    qputenv("PULSE_PROP", propriedades);
}

MicrofoneReal::MicrofoneReal(QObject* pai) : EntradaDeAudio(pai) {
    pedirCancelamentoDeEco();
}

MicrofoneReal::~MicrofoneReal() {
    if (m_gravador)
        m_gravador->stop();
}

QCoro::Task<bool> MicrofoneReal::pedirPermissao() {
    try {
        const bool temEntrada = !QMediaDevices::defaultAudioInput().isNull();
        co_return temEntrada;
    } catch (const std::exception& e) {
        qInfo("voz: permissão do microfone falhou: %s", e.what());
        co_return false;
    }
}

QCoro::Task<> MicrofoneReal::comecar() {
    try {
        _abrir();
    } catch (const std::exception& e) {
        qInfo("voz: microfone sem cancelamento de eco (%s)", e.what());
        // The same start once more; its failure goes to the caller.
        _abrir();
    }
    co_return;
}

void MicrofoneReal::_abrir() {
    if (m_gravador)
        m_gravador->stop();
    m_gravador.reset();
    m_resto.clear();
    const QAudioDevice dispositivo = QMediaDevices::defaultAudioInput();
    if (dispositivo.isNull())
        throw ErroDeAudio(QStringLiteral("microfone"), QStringLiteral("nenhuma entrada de áudio"));
    auto gravador = std::make_unique<QAudioSource>(dispositivo, formatoDoMicrofone());
    gravador->setBufferSize(amostrasNoBuffer * 2);
    QIODevice* leitura = gravador->start();
    if (!leitura || gravador->error() != QAudio::NoError)
        throw ErroDeAudio(
            QStringLiteral("microfone"),
            QStringLiteral("a gravação não começou (erro %1)").arg(int(gravador->error())));
    connect(leitura, &QIODevice::readyRead, this, &MicrofoneReal::_ler);
    QAudioSource* fonte = gravador.get();
    connect(fonte, &QAudioSource::stateChanged, this, [this, fonte](QAudio::State estado) {
        if (estado == QAudio::StoppedState && fonte->error() != QAudio::NoError)
            emit caiu(QStringLiteral("erro %1 da gravação").arg(int(fonte->error())));
    });
    m_leitura = leitura;
    m_gravador = std::move(gravador);
}

void MicrofoneReal::_ler() {
    if (!m_leitura)
        return;
    QByteArray dados = m_resto + m_leitura->readAll();
    m_resto.clear();
    // Whole samples only: a chunk never shifts the stream by a byte.
    if (dados.size() % 2 != 0) {
        m_resto = dados.right(1);
        dados.chop(1);
    }
    if (!dados.isEmpty())
        emit pedaco(dados);
}

QCoro::Task<> MicrofoneReal::parar() {
    if (m_gravador)
        m_gravador->stop();
    m_leitura = nullptr;
    m_resto.clear();
    co_return;
}

QCoro::Task<> MicrofoneReal::descartar() {
    if (m_gravador)
        m_gravador->stop();
    m_leitura = nullptr;
    m_gravador.reset();
    m_resto.clear();
    co_return;
}

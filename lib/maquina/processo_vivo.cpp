#include "maquina/processo_vivo.h"

#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/relogio.h"
#include "maquina/processos.h"

#include <QCoroSignal>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {
// Every kept line stays at least this many, even when they alone pass the budget.
constexpr qsizetype kMinimoDeLinhas = 50;
} // namespace

ProcessoVivo::ProcessoVivo(QString id, QString rotulo, QString comando, QString pasta,
                           qint64 limiteBytes)
    : m_id(std::move(id)), m_rotulo(std::move(rotulo)), m_comando(std::move(comando)),
      m_pasta(std::move(pasta)), m_limiteBytes(limiteBytes), m_inicio(Relogio::agora()) {}

ProcessoVivo::~ProcessoVivo() {
    // The registry holds every running entry, so only a finished (or never started) process
    // gets here; QProcess's own destructor would otherwise block waiting for the child.
    if (m_processo && m_processo->state() != QProcess::NotRunning) {
        m_processo->disconnect(this);
        m_processo->kill();
    }
}

qint64 ProcessoVivo::duracaoMs() const {
    return m_inicio.msecsTo(m_fim ? *m_fim : Relogio::agora());
}

QString ProcessoVivo::decodificar(const QByteArray& bruto) {
    // fromUtf8 turns every malformed sequence (a character split between two chunks
    // included) into U+FFFD; it never fails outright, so no Latin-1 fallback is needed.
    return QString::fromUtf8(bruto);
}

void ProcessoVivo::anotar(const QString& trecho) {
    const QStringList pecas = trecho.split(u'\n');
    for (const QString& peca : pecas) {
        if (peca.isEmpty() && !m_linhas.isEmpty() && m_linhas.constLast().isEmpty())
            continue;
        QString linha = peca;
        while (!linha.isEmpty() && linha.back().isSpace())
            linha.chop(1);
        m_bytes += linha.size() + 1;
        m_linhas.append(std::move(linha));
    }
    while (m_bytes > m_limiteBytes && m_linhas.size() > kMinimoDeLinhas) {
        m_bytes -= m_linhas.constFirst().size() + 1;
        m_linhas.removeFirst();
        m_truncado = true;
    }
    if (m_fluxoAberto)
        emit fluxo(trecho);
}

QCoro::Task<int> ProcessoVivo::saida() {
    // Hold the entry: the awaiting coroutine must find it after the exit even when every
    // other holder has let it go.
    const auto eu = shared_from_this();
    if (!m_exitCode)
        co_await qCoro(this, &ProcessoVivo::terminou);
    co_return *eu->m_exitCode;
}

void ProcessoVivo::matar(bool aForca) {
    if (m_exitCode)
        return;
    // Asked before its start was seen (a stop pressed at once): it goes as soon as it starts.
    if (!m_processo || m_pid <= 0) {
        m_matarAoIniciar = m_matarAoIniciar.value_or(false) || aForca;
        return;
    }
    QList<qint64> pids;
    pids.append(m_pid);
    rodarSolto(Processos::derrubarArvore(pids, aForca ? 0ms : costuras().pacienciaDoMatar),
               u"maquina: matar"_s);
}

void ProcessoVivo::iniciar(const QString& executavel, const QStringList& argumentos,
                           const QProcessEnvironment& ambiente, const QString& erroAntes) {
    if (!erroAntes.isEmpty()) {
        falhou(erroAntes);
        return;
    }
    auto* p = new QProcess(this);
    p->setProgram(executavel);
    p->setArguments(argumentos);
    p->setWorkingDirectory(m_pasta);
    p->setProcessEnvironment(ambiente);
    p->setProcessChannelMode(QProcess::SeparateChannels);
    connect(p, &QProcess::started, this, [this, p] {
        m_processo = p;
        m_pid = p->processId();
        emit mudou();
        if (const std::optional<bool> aForca = std::exchange(m_matarAoIniciar, std::nullopt))
            matar(*aForca);
    });
    connect(p, &QProcess::readyReadStandardOutput, this, [this, p] {
        const QByteArray bruto = p->readAllStandardOutput();
        if (bruto.isEmpty())
            return;
        anotar(decodificar(bruto));
        emit mudou();
    });
    connect(p, &QProcess::readyReadStandardError, this, [this, p] {
        const QByteArray bruto = p->readAllStandardError();
        if (bruto.isEmpty())
            return;
        anotar(decodificar(bruto));
        emit mudou();
    });
    connect(p, &QProcess::finished, this,
            [this, p](int codigo, QProcess::ExitStatus status) { aoSair(p, codigo, status); });
    connect(p, &QProcess::errorOccurred, this, [this, p](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart || m_exitCode)
            return;
        const QString mensagem = p->errorString();
        m_processo = nullptr;
        p->disconnect(this);
        p->deleteLater();
        falhou(mensagem);
    });
    p->start();
}

void ProcessoVivo::aoSair(QProcess* p, int codigo, QProcess::ExitStatus status) {
    // Whatever is still in the pipes belongs before the exit.
    for (const QByteArray& bruto : {p->readAllStandardOutput(), p->readAllStandardError()}) {
        if (!bruto.isEmpty())
            anotar(decodificar(bruto));
    }
    if (m_exitCode)
        return;
    encerrarCom(status == QProcess::CrashExit ? -codigo : codigo);
}

void ProcessoVivo::falhou(const QString& mensagem) {
    anotar(mensagem);
    encerrarCom(127);
}

void ProcessoVivo::encerrarCom(int codigo) {
    m_exitCode = codigo;
    m_fim = Relogio::agora();
    m_fluxoAberto = false;
    emit terminou(codigo);
    emit mudou();
}

QString ProcessoVivo::ultimasLinhas(qsizetype quantas) const {
    QStringList linhas;
    for (auto it = m_linhas.crbegin(); it != m_linhas.crend() && linhas.size() < quantas; ++it)
        if (!it->isEmpty())
            linhas.prepend(*it);
    return linhas.join(u'\n');
}

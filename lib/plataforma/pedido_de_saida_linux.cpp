#include "plataforma/pedido_de_saida.h"

#include "base/assincrono.h"
#include "base/diagnostico.h"
#include "base/erro.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int sinais[] = {SIGTERM, SIGINT, SIGHUP};

// The write end of the pair that carries the signals into the event loop: a signal handler
// may do little more than write(2).
int g_escrita = -1;

void aoSinal(int) {
    const int salvo = errno;
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_escrita, &c, 1);
    errno = salvo;
}

} // namespace

PedidoDeSaida::PedidoDeSaida(QObject* pai) : QObject(pai) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
        anotarDiagnostico(u"main: sinais de término sem tratamento"_s);
        return;
    }
    m_leitura = fds[0];
    g_escrita = fds[1];
    auto* aviso = new QSocketNotifier(m_leitura, QSocketNotifier::Read, this);
    connect(aviso, &QSocketNotifier::activated, this, [this] {
        char c;
        while (::read(m_leitura, &c, 1) > 0) {
        }
        emit pedido();
        if (m_atendendo) {
            m_outroPedido = true;
            return;
        }
        // Held here, not run through rodarSolto: the exit's clean-up awaits every detached
        // task, and would wait for this one, which awaits it, to its limit.
        m_tarefa.emplace(atender());
    });
    struct sigaction acao {};
    acao.sa_handler = aoSinal;
    sigemptyset(&acao.sa_mask);
    acao.sa_flags = SA_RESTART;
    for (int s : sinais)
        ::sigaction(s, &acao, nullptr);
}

PedidoDeSaida::~PedidoDeSaida() {
    if (m_leitura < 0)
        return;
    for (int s : sinais)
        ::signal(s, SIG_DFL);
    ::close(g_escrita);
    g_escrita = -1;
    ::close(m_leitura);
}

void PedidoDeSaida::definirOuvinte(Ouvinte ouvinte) {
    m_ouvinte = std::move(ouvinte);
}

QCoro::Task<> PedidoDeSaida::atender() {
    auto vivo = guarda(this);
    m_atendendo = true;
    do {
        m_outroPedido = false;
        if (!m_ouvinte) {
            QCoreApplication::exit(0);
            break;
        }
        try {
            co_await m_ouvinte();
            if (vivo)
                QCoreApplication::exit(0);
            break;
        } catch (const std::exception& e) {
            anotarDiagnostico(u"main: pedido de saída não atendido ("_s + textoDoErro(e) + u")"_s);
        }
    } while (vivo && m_outroPedido);
    if (vivo)
        m_atendendo = false;
}

// A local project's screen with the voice overlay open over its conversation while the spoken
// request goes to the project ("mandando o pedido…"), at the smallest window and at full HD.
// Fake audio devices, and a service that takes the voice opening and never answers: nothing
// leaves the machine, and the session is put in its working state for the picture.
#include "base/assincrono.h"
#include "dados/projetos.h"
#include "fakes/audio_falso_voz.h"
#include "fakes/servico_falso.h"
#include "quadros.h"
#include "support/mensagem_teste.h"
#include "telas/projeto/tela_projeto.h"
#include "ui/voz/botao_microfone.h"
#include "voz/dispositivos_de_voz.h"
#include "voz/sessao_voz.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

void esperarNaVoz(const std::function<bool()>& pronto, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pronto() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

// Kept off the site: the overlay opens without linking it there. Its stored conversation is
// written once, for the screen to load.
ProjetoLocalPtr projetoComVoz() {
    static ProjetoLocalPtr projeto = [] {
        NovoProjeto dados{.nome = u"Receitas da vó Lurdes"_s,
                          .pasta = QDir::homePath() + u"/Tolvendo/receitas-da-vo"_s,
                          .tipo = TipoProjeto::web,
                          .soLocal = true};
        auto p = std::make_shared<ProjetoLocal>(
            ProjetoLocal::novo(u"pj_vitrine_voz"_s, dados, 1'700'000'000));
        p->mensagens = {
            mensagem(u"usuario"_s, u"Um site com as receitas da minha avó, separadas por prato."_s,
                     1'700'000'100),
            mensagem(u"ia"_s,
                     u"Pronto! O site tem uma página por receita e três seções: **Doces**, "
                     u"**Salgados** e **Bebidas**. Cada receita mostra os ingredientes e o modo "
                     u"de fazer."_s,
                     1'700'000'160)};
        bool gravada = false;
        rodarSolto(
            [](ProjetoLocalPtr p, bool* gravada) -> QCoro::Task<> {
                co_await Projetos::eu().gravarConversa(p);
                *gravada = true;
            }(p, &gravada),
            u"vitrine"_s);
        esperarNaVoz([&gravada] { return gravada; });
        return p;
    }();
    return projeto;
}

void montar(QGridLayout* g) {
    static TrocaDeDispositivosDeVoz troca([] {
        return DispositivosDeVoz{std::make_unique<MicrofoneFalso>(),
                                 std::make_unique<AltoFalanteFalso>()};
    });
    auto* tela = new TelaProjeto(projetoComVoz());
    auto* servico = new ServicoFalso(tela);
    RespostaFalsa calada;
    calada.nuncaResponde = true;
    servico->rota("POST", u"/api/voz.php"_s, calada);
    servico->usarComoServico();
    g->addWidget(tela, 0, 0);
}

void abrirAVoz(Tema* janela) {
    auto* tela = janela->findChild<TelaProjeto*>();
    esperarNaVoz([tela] { return tela->microfone() != nullptr; });
    tela->microfone()->click();
    esperarNaVoz([tela] { return tela->voz() != nullptr; });
    if (SessaoVoz* s = tela->voz()) {
        s->textoVoce = u"Coloca uma foto em cada receita"_s;
        s->fixarEstadoParaTeste(EstadoVoz::trabalhando);
    }
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

const bool registrado = registrarQuadros([](QList<Quadro>& q) {
    for (const QSize tamanho : {QSize(960, 640), QSize(1920, 1080)}) {
        q.append({u"tela_projeto_voz_%1x%2"_s.arg(tamanho.width()).arg(tamanho.height()),
                  [](QGridLayout* g, const Cores&) { montar(g); }, abrirAVoz, tamanho});
    }
});

} // namespace

// The home screen at the usual and the smallest window, with and without the pairing notice,
// and with the voice overlay open (reduced motion: the gallery's default), and at full HD.
#include "agente/navegacao.h"
#include "fakes/audio_falso_voz.h"
#include "fakes/servico_falso.h"
#include "quadros.h"
#include "telas/inicio/tela_inicio.h"
#include "voz/dispositivos_de_voz.h"

using namespace Qt::Literals::StringLiterals;

namespace {

TelaInicio* telaEm(QGridLayout* g) {
    auto* tela = new TelaInicio;
    tela->setObjectName(u"tela"_s);
    g->addWidget(tela, 0, 0);
    return tela;
}

// The picture without the notice: the gallery's session is never paired, so it is put away.
void semAviso(Tema* raiz) {
    raiz->findChild<TelaInicio*>(u"tela"_s)->avisoDePareamento()->hide();
}

const bool registrado = registrarQuadros([](QList<Quadro>& q) {
    q.append({u"inicio_1280"_s, [](QGridLayout* g, const Cores&) { telaEm(g); }, semAviso,
              QSize(1280, 800)});
    q.append({u"inicio_1280_aviso"_s,
              [](QGridLayout* g, const Cores&) { telaEm(g); },
              {},
              QSize(1280, 800)});
    q.append({u"inicio_960"_s, [](QGridLayout* g, const Cores&) { telaEm(g); }, semAviso,
              QSize(960, 640)});
    q.append({u"inicio_960_aviso"_s,
              [](QGridLayout* g, const Cores&) { telaEm(g); },
              {},
              QSize(960, 640)});
    q.append({u"inicio_1920"_s, [](QGridLayout* g, const Cores&) { telaEm(g); }, semAviso,
              QSize(1920, 1080)});
    q.append({u"inicio_orvi"_s,
              [](QGridLayout* g, const Cores&) {
                  // Fake devices, and a service that takes the voice opening and never
                  // answers: the overlay stays in its connecting state, nothing leaves the
                  // machine.
                  static TrocaDeDispositivosDeVoz troca([] {
                      return DispositivosDeVoz{std::make_unique<MicrofoneFalso>(),
                                               std::make_unique<AltoFalanteFalso>()};
                  });
                  auto* tela = telaEm(g);
                  auto* servico = new ServicoFalso(tela);
                  RespostaFalsa calada;
                  calada.nuncaResponde = true;
                  servico->rota("POST", u"/api/voz.php"_s, calada);
                  servico->usarComoServico();
                  // The voice card's request: taken after the screen's first frame.
                  Navegacao::eu().pedirOrvi();
              },
              semAviso, QSize(1280, 800)});
});

} // namespace

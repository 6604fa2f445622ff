// The side panel cannot show the browser's microphone prompt, so this tab asks once for the
// extension's origin; the panel's dictation works from then on.
const t = (chave) => chrome.i18n.getMessage(chave);
for (const el of document.querySelectorAll('[data-i18n]')) el.textContent = t(el.dataset.i18n);
document.title = t('mic_titulo');

const texto = document.getElementById('texto');
const permitir = document.getElementById('permitir');

permitir.addEventListener('click', async () => {
  try {
    const fluxo = await navigator.mediaDevices.getUserMedia({ audio: true });
    for (const faixa of fluxo.getTracks()) faixa.stop();
    texto.textContent = t('mic_ok');
    permitir.hidden = true;
  } catch {
    texto.textContent = t('mic_negado');
  }
});

// Small helpers the panels share.

// Returns a function that writes a panel's status line; an error is marked as one.
export function statusLine(node) {
  if (typeof node === 'string') node = document.getElementById(node);
  return (text, isError = false) => {
    node.textContent = text;
    node.classList.toggle('error', isError);
  };
}

// Makes an element with a class and text.
export function el(tag, className = '', text = '') {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text) node.textContent = text;
  return node;
}

// Runs an action with its button disabled, so that one click starts one transfer.
export async function busy(button, action) {
  button.disabled = true;
  try {
    return await action();
  } finally {
    button.disabled = false;
  }
}

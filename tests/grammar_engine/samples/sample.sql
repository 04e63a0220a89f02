-- line comment
CREATE TABLE users (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL);
INSERT INTO users (id, name) VALUES (1, 'O''Brien');
SELECT u.name, COUNT(*) AS n
FROM users u LEFT JOIN posts p ON p.user_id = u.id
WHERE u.id > 10 AND name LIKE '%a%' /* block */
GROUP BY u.name ORDER BY n DESC;
